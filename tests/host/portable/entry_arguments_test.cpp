/*
 * Checks how argc and argv become a list of strings, and the strict UTF-8 check on single strings.
 */
#include "portable/entry_arguments.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace entry_arguments_test {

TEST(EntryArguments, DropsTheProgramNameAndKeepsTheOrder) {
  const char* argv[] = {"/opt/carvelo/carvelo", "--one", "two words", "", "ünï"};
  EXPECT_EQ(CollectEntryArguments(5, argv), (std::vector<std::string>{"--one", "two words", "", "ünï"}));
  EXPECT_TRUE(CollectEntryArguments(1, argv).empty());
  // With a count of 0 the null argv must not be read.
  EXPECT_TRUE(CollectEntryArguments(0, nullptr).empty());
}

TEST(EntryArguments, AnInvalidArgumentBecomesEmptyInItsPlace) {
  const char* argv[] = {"carvelo", "a", "\xed\xa0\x80", "b"};  // an encoded surrogate
  // The empty string holds the place, so "b" stays third.
  EXPECT_EQ(CollectEntryArguments(4, argv), (std::vector<std::string>{"a", "", "b"}));
}

TEST(EntryArguments, StrictUtf8RefusesEveryInvalidForm) {
  for (const char* valid : {"plain", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
    EXPECT_EQ(StrictUtf8(valid), valid);
  }
  // Covers stray and missing continuation bytes, overlong forms of "/", code points above U+10FFFF
  // such as f4 90 80 80 (U+110000), and a byte UTF-8 never uses.
  for (const char* invalid :
       {"\x80", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82", "a\xffz"}) {
    EXPECT_EQ(StrictUtf8(invalid), "") << ::testing::PrintToString(std::string(invalid));
  }
}

}  // namespace entry_arguments_test
}  // namespace carvelo::host
