// WWWForm: the fields of an application/x-www-form-urlencoded POST, kept in the order they were added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brawl {

class WWWForm {
 public:
  void AddField(std::string name, std::string_view value);
  // Integers go out as plain decimal digits, "-" first when negative.
  void AddField(std::string name, std::int64_t value);
  void AddField(std::string name, int value) { AddField(std::move(name), static_cast<std::int64_t>(value)); }

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  // name=value pairs joined by "&", every byte outside A-Z a-z 0-9 - . _ ~ percent-encoded.
  std::string Encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Percent-encodes every byte outside the unreserved set (UTF-8 text stays UTF-8 on the wire).
std::string PercentEncode(std::string_view text);

}  // namespace brawl
