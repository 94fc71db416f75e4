// The house-ad answer: the wire's reader on any text (nothing but a creative or a reason may come out; a creative
// read is written back and reads the same), and the server's answer to any ad unit read back as the game reads it:
// a creative for a valid unit, "No fill" for the test unit, a refusal for anything else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "protocol/house_ads.h"
#include "protocol/refusal.h"
#include "server/ads/house_ads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  namespace wire = brawl::protocol::house_ads;
  if (auto creative = wire::ReadAnswer(text, why)) {
    FUZZ_CHECK(creative->seconds >= 1 && creative->seconds <= 60, "a creative plays outside 1..60 s");
    std::string again;
    FUZZ_CHECK(wire::ReadAnswer(wire::WriteAnswer(creative), again) == creative, "a creative written reads otherwise");
  } else
    FUZZ_CHECK(!why.empty(), "no creative and no reason");

  const brawl::ads::AdAnswer answer = brawl::ads::ServeAdRequest(text, {});
  const bool valid = brawl::ads::ValidAdUnit(text);
  FUZZ_CHECK(answer.status == (valid ? 200 : 400), "an ad unit answered with the wrong status");
  if (!valid) FUZZ_CHECK(brawl::protocol::ReadRefusal(answer.body) == "malformed ad unit", "a refusal reads otherwise");
  if (valid) {
    why.clear();
    auto creative = wire::ReadAnswer(answer.body, why);
    const bool test_unit = text.compare(11, 16, std::string(16, '0')) == 0;
    FUZZ_CHECK(creative.has_value() != test_unit, "the server's answer reads as the wrong fill");
    if (creative)
      FUZZ_CHECK(!creative->id.empty() && !creative->title.empty(), "a served creative reads empty");
    else
      FUZZ_CHECK(why == "No fill", "the test unit's answer reads otherwise than no fill");
  }
  return 0;
}
