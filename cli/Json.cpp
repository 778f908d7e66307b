/*
 * Builds JSON text by appending to a string. JsonString quotes and escapes one string. Each
 * JsonObject adder writes its key through Key, which supplies the separating comma, and then
 * appends the value. text_ starts as "{" and Text closes it without changing text_, so an object
 * can be printed and then added to again.
 */
#include "Json.h"

#include <cstdio>

namespace vl::cli {

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::Key(std::string_view key) {
  // A size above 1 means text_ holds more than the opening brace, so a comma separates this pair
  // from the one before.
  if (text_.size() > 1) text_ += ",";
  text_ += JsonString(key) + ":";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
  Key(key).text_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t value) {
  Key(key).text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::AddBool(std::string_view key, bool value) {
  Key(key).text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::AddOptional(std::string_view key, const std::optional<std::string>& value) {
  Key(key).text_ += value ? JsonString(*value) : "null";
  return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
  Key(key).text_ += json;
  return *this;
}

}  // namespace vl::cli
