/*
 * Checks how levels become text and steps, and that the number formatting ignores the C library's
 * locale. The locale test switches LC_NUMERIC to German, where printf writes a decimal comma, and
 * expects a point all the same. It restores the locale before returning.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "LevelFormat.h"

namespace vl {
namespace {

// Only steps 8 to 255 with contact give a value; 7, -1, 256 or no contact give the placeholder.
// Raw volts rise with the step (128 gives 2.500), while microvolts fall and reach 0uV from step
// 185.
TEST(FormatLevel, RawMicrovoltsAndPlaceholders) {
  const struct {
    int Step;
    bool Raw;
    bool Contact;
    const char* Text;
  } cases[] = {
      {9, true, true, "0.176"},      {128, true, true, "2.500"},    {255, true, true, "4.980"},
      {8, true, true, "0.156"},      {16, true, true, "0.312"},     {8, false, true, "3000uV"},
      {128, false, true, "37uV"},    {185, false, true, "0uV"},     {255, false, true, "0uV"},
      {7, true, true, "- - - -"},    {7, false, true, "- - - -"},   {-1, true, true, "- - - -"},
      {256, false, true, "- - - -"}, {128, true, false, "- - - -"}, {128, false, false, "- - - -"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatLevel(c.Step, c.Raw, c.Contact), c.Text)
        << "step " << c.Step << (c.Raw ? " raw" : " uV") << (c.Contact ? "" : " no contact");
}

TEST(LevelToStep, TruncatesTheQuotient) {
  // The division is cut, not rounded: 2.49 lands just below 128 steps, so it gives 127.
  EXPECT_EQ(LevelToStep(2.49f), 127);
  EXPECT_EQ(LevelToStep(2.5f), 128);
  EXPECT_EQ(LevelToStep(static_cast<float>(9 * VoltsPerStep)), 9);
  EXPECT_EQ(LevelToStep(0.0f), 0);
}

TEST(FormatFixed, IgnoresTheLocaleAndRoundsTiesToEven) {
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied at once, because the next setlocale call may overwrite the string it
  // returned.
  const std::string saved = before ? before : "C";
  // scripts/install-deps.sh generates this locale; Windows names it in its own way.
#ifdef _WIN32
  ASSERT_NE(std::setlocale(LC_NUMERIC, "German_Germany.1252"), nullptr);
#else
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
#endif
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  // Without a locale that really writes a comma, the checks below would prove nothing.
  ASSERT_STREQ(printed, "0,5") << "the locale should write a decimal comma";
  EXPECT_EQ(FormatVolts(0.17578125), "0.176");
  // 0.3125 lies exactly halfway between 0.312 and 0.313 and goes to the even digit.
  EXPECT_EQ(FormatVolts(0.3125), "0.312");
  EXPECT_EQ(FormatVolts(5.859375), "5.859");
  EXPECT_EQ(FormatFixed(1.17, 2, 3, false), "1.17");
  // The fourth argument chooses zero padding after the sign ("-00.5") instead of leading spaces ("
  // 0.5").
  EXPECT_EQ(FormatFixed(0.5, 1, 5, false), "  0.5");
  EXPECT_EQ(FormatFixed(-0.5, 1, 5, true), "-00.5");
  // Restored so that later tests in the same process format with the locale they started with.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace vl
