// A refusal: the body of an answer with HTTP status 400 or above, {"error":"<reason>"}, from the game's endpoints
// and the house ads alike. The reason is one line for a person.
#pragma once

#include <string>
#include <string_view>

namespace brawl::protocol {

std::string WriteRefusal(std::string_view reason);
// The refusal's reason: the "error" text of a JSON object, empty when the body gives none. Throws
// JsonMappingError for a body that is not JSON at all (a proxy's page, a plain text).
std::string ReadRefusal(std::string_view body);

}  // namespace brawl::protocol
