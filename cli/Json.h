#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl::cli {

// Builds one JSON object, keys in the order they are added.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view value);
  JsonObject& Add(std::string_view key, const char* value) {
    return Add(key, std::string_view(value));
  }
  JsonObject& Add(std::string_view key, std::int64_t value);
  JsonObject& AddBool(std::string_view key, bool value);
  // null when empty
  JsonObject& AddOptional(std::string_view key, const std::optional<std::string>& value);
  // `json` must already be valid JSON (an object or array built elsewhere).
  JsonObject& AddRaw(std::string_view key, std::string_view json);
  std::string Text() const { return text_ + "}"; }

 private:
  JsonObject& Key(std::string_view key);
  std::string text_ = "{";
};

std::string JsonString(std::string_view s);

}  // namespace vl::cli
