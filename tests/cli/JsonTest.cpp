/*
 * Checks that JsonObject escapes quotes, backslashes, newlines and control characters, writes each
 * value kind, and keeps keys in the order they were added.
 */
#include <gtest/gtest.h>

#include "Json.h"

namespace vl::cli {
namespace {

TEST(Json, EscapesAndKeepsKeyOrder) {
  JsonObject o;
  o.Add("text", "a\"b\\c\nd\x01")
      .Add("n", std::int64_t{-5})
      .AddBool("yes", true)
      .AddOptional("none", std::optional<std::string>{})
      .AddRaw("list", "[1,2]");
  EXPECT_EQ(o.Text(), R"({"text":"a\"b\\c\nd\u0001","n":-5,"yes":true,"none":null,"list":[1,2]})");
  EXPECT_EQ(JsonObject().Text(), "{}");
}

}  // namespace
}  // namespace vl::cli
