/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, including malformed input and the
 * limit on length.
 */
#include "win/wide_text.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  // No value means that the input was refused, which differs from the empty string that valid
  // empty input gives.
  std::optional<std::wstring> wide;
};

class Utf8ToWideTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToWideTest, ConvertsValidTextAndRefusesTheRest) { EXPECT_EQ(Utf8ToWide(GetParam().utf8), GetParam().wide); }

// The astral case is U+1F48A. Subtracting 0x10000 leaves 0xF48A, whose upper ten bits 0x3D give
// 0xD83D and whose lower ten bits 0x8A give 0xDC8A.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideTest,
    ::testing::Values(Utf8Case{"empty", "", std::wstring()}, Utf8Case{"ascii", "CARVELO", L"CARVELO"},
                      Utf8Case{"accents", "Pharmacie \xC3\xA9t\xC3\xA9", L"Pharmacie \u00e9t\u00e9"},
                      Utf8Case{"astral", "\xF0\x9F\x92\x8A", std::wstring{L'\xD83D', L'\xDC8A'}},
                      Utf8Case{"overlong", "\xC0\xAF", std::nullopt},
                      Utf8Case{"loneContinuation", "a\x80", std::nullopt},
                      Utf8Case{"encodedSurrogate", "\xED\xA0\x80", std::nullopt},
                      Utf8Case{"cutShort", "\xE2\x82", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WideToUtf8, ConvertsValidTextAndGivesEmptyForNoneOrInvalid) {
  EXPECT_EQ(WideToUtf8(L"Pharmacie \u00e9t\u00e9"), "Pharmacie \xC3\xA9t\xC3\xA9");
  const wchar_t pair[] = {L'\xD83D', L'\xDC8A', 0};
  EXPECT_EQ(WideToUtf8(pair), "\xF0\x9F\x92\x8A");
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(WideToUtf8(L""), "");
  const wchar_t loneHigh[] = {L'a', L'\xD83D', L'b', 0};
  // The whole text is dropped, including the valid "a" and "b" around the surrogate.
  EXPECT_EQ(WideToUtf8(loneHigh), "") << "an unpaired surrogate is refused, not replaced";
  const wchar_t loneLow[] = {L'\xDC8A', 0};
  EXPECT_EQ(WideToUtf8(loneLow), "");
}

TEST(WideToUtf8, ReadsAtMostTheLongestPath) {
  const std::wstring longText(40000, L'x');
  // Longer text is cut, not refused: of 40000 characters, the first 32767 are converted.
  EXPECT_EQ(WideToUtf8(longText.c_str()), std::string(32767, 'x'));
}

}  // namespace
}  // namespace carvelo::host
