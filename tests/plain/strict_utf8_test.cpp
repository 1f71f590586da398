#include "plain/strict_utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace carvelo {
namespace strict_utf8_test {

using namespace std::string_view_literals;

TEST(StrictUtf8, AcceptsWellFormedTextOnlyAtEveryBoundary) {
  const struct {
    std::string_view text;
    bool wellFormed;
  } cases[] = {
      {""sv, true},
      {"plain ASCII\x7f"sv, true},
      {"\0"sv, true},
      {"h\xc3\xa4"sv, true},                         // U+00E4
      {"\xc2\x80\xdf\xbf"sv, true},                  // U+0080, U+07FF
      {"\xe0\xa0\x80\xed\x9f\xbf"sv, true},          // U+0800, U+D7FF
      {"\xee\x80\x80\xef\xbf\xbf"sv, true},          // U+E000, U+FFFF
      {"\xef\xbb\xbf"sv, true},                      // a byte-order mark is a character
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"sv, true},  // U+10000, U+10FFFF
      {"\x80"sv, false},                             // a continuation byte alone
      {"\xc0\xaf"sv, false},                         // overlong "/"
      {"\xc1\xbf"sv, false},                         // overlong U+007F
      {"\xe0\x9f\xbf"sv, false},                     // overlong U+07FF
      {"\xf0\x8f\xbf\xbf"sv, false},                 // overlong U+FFFF
      {"\xed\xa0\x80"sv, false},                     // a surrogate
      {"\xed\xbf\xbf"sv, false},                     // a surrogate
      {"\xf4\x90\x80\x80"sv, false},                 // beyond U+10FFFF
      {"\xf5\x80\x80\x80"sv, false},
      {"\xff"sv, false},
      {"\xc3"sv, false},  // cut off at the end
      {"ok\xe2\x82"sv, false},
      {"\xf0\x9f\x98"sv, false},
      {"\xc3\x28"sv, false},  // a missing continuation byte
      {"\xe2\x28\xa1"sv, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isStrictUtf8(c.text), c.wellFormed) << ::testing::PrintToString(std::string(c.text));
  }
}

TEST(StrictUtf8, MeasuresTheSequenceATextStartsWith) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {""sv, 0},     {"a\xc3\xa4"sv, 1},    {"\xc3\xa4z"sv, 2}, {"\xe2\x82\xac\xe2"sv, 3}, {"\xf0\x9f\x98\x80x"sv, 4},
      {"\xc3"sv, 0}, {"\xed\xa0\x80"sv, 0}, {"\x80z"sv, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8SequenceLength(c.text), c.length) << ::testing::PrintToString(std::string(c.text));
  }
}

}  // namespace strict_utf8_test
}  // namespace carvelo
