/*
 * Writes and reads the one-field error object, both sides taking its name from field::kError.
 */
#include "protocol/refusal.h"

#include "platform/net/json_mapper.h"
#include "protocol/endpoints.h"
#include "protocol/json_writer.h"

namespace brawl::protocol {

std::string WriteRefusal(std::string_view reason) { return Dump(Json{{field::kError, std::string(reason)}}); }

std::string ReadRefusal(std::string_view body) {
  std::string reason;
  // Not caught here: a parse failure must reach the caller, since an empty reason means something
  // else.
  json::Document doc = json::Parse(body);
  if (json::IsObject(doc.root))
    if (json::Node e = json::Member(doc.root, field::kError)) json::Read(e, reason);
  return reason;
}

}  // namespace brawl::protocol
