/*
 * Pins what parseJson accepts and how it refuses the rest. Valid text keeps member order and
 * number kinds; a repeated member is merged by default or refused on request. Broken syntax,
 * invalid UTF-8 and raw NUL bytes raise FormatError, and too deep nesting raises JsonTooDeepError.
 * An escaped NUL is legal JSON and gets through, which is why holdsNulCharacter searches the
 * parsed value afterwards.
 */
#include "core/support/json.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <string>

using namespace carvelo;

TEST(Json, ParseKeepsMemberOrderAndNumberKinds) {
  // 18446744073709551615 is 2^64 - 1, which no signed 64-bit integer holds, and 1.0 must not come
  // back as 1.
  const Json value = parseJson(R"({"z":1,"a":[1.0,-2,18446744073709551615,"x",null,true],"m":{"k":"v"}})");
  EXPECT_EQ(value.dump(), R"({"z":1,"a":[1.0,-2,18446744073709551615,"x",null,true],"m":{"k":"v"}})");
  EXPECT_TRUE(value["a"][0].is_number_float());
  EXPECT_TRUE(value["a"][1].is_number_integer());
  EXPECT_EQ(parseJson("\"caf\xC3\xA9\""), Json("caf\xC3\xA9"));
}

TEST(Json, RepeatedMembersKeepFirstPositionAndLastValue) {
  EXPECT_EQ(parseJson(R"({"a":1,"b":2,"a":3})").dump(), R"({"a":3,"b":2})");
  EXPECT_EQ(parseJson(R"([{"x":{"y":1,"y":2}}])").dump(), R"([{"x":{"y":2}}])");
}

TEST(Json, LargeObjectsParseInOrder) {
  std::string text = "{";
  // With 200000 members, a parser that compared each new name with all earlier ones would need
  // about 20 billion comparisons.
  for (int i = 0; i < 200000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v\"";
  text += "}";
  const Json value = parseJson(text);
  ASSERT_EQ(value.size(), 200000u);
  EXPECT_EQ(value.items().begin().key(), "k0");
}

TEST(Json, SyntaxErrorsAreFormatErrors) {
  for (const char* text : {"{", "[1,]", "", "{\"a\":1}x", "\"\xFF\""}) {
    EXPECT_THROW(parseJson(text), FormatError) << text;
  }
}

// The library would read a NUL as the end of the text and take what came
// before it; any NUL, even far into a large file, is refused before parsing.
TEST(Json, ANulByteAnywhereIsRefusedWithItsOffset) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    // The s suffix keeps the bytes after the NUL; a plain literal turned into a string would stop
    // there.
    std::string text;
    int offset;
  } refused[] = {
      {"trailing text", "{\"a\":1}\0trailing"s, 7},
      {"a trailing object", "[1,2]\0{garbage"s, 5},
      {"inside a string", "\"a\0b\""s, 2},
      {"only NULs", std::string(16 * 1024 * 1024, '\0'), 0},
      {"after blanks", " \n\0"s, 2},
  };
  // Offsets count bytes from zero: {"a":1} fills 0 to 6, so its NUL is at 7.
  for (const auto& [name, text, offset] : refused) {
    try {
      parseJson(text);
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << name << " was read";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message().toStdString(),
                "The text holds a NUL byte at offset " + std::to_string(offset) + ", which JSON never holds.")
          << name;
    }
  }
  EXPECT_EQ(parseJson("\"a\\u0000b\""), Json("a"s + '\0' + "b"));
}

TEST(Json, NestingIsCappedAtSixtyFourLevels) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Sixty-four levels are still read; the limit starts at the sixty-fifth.
  EXPECT_EQ(parseJson(nested(64)).dump(), nested(64));
  const struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"one level too deep", nested(65)},
      {"deep arrays", nested(60000)},
      {"deep objects",
       [] {
         std::string text;
         for (int i = 0; i < 60000; ++i) text += "{\"a\":";
         return text + "1" + std::string(60000, '}');
       }()},
      {"unterminated", std::string(60000, '[')},
  };
  // The very deep inputs would also strain a recursive parser's stack, and the unterminated one
  // must report its depth, not its missing brackets.
  for (const auto& [name, text] : refused) {
    try {
      parseJson(text);
      ADD_FAILURE() << name << " was read";
    } catch (const JsonTooDeepError& error) {
      EXPECT_EQ(error.message(), "JSON nests deeper than 64 levels.") << name;
    }
  }
}

TEST(Json, RepeatedMembersCanBeRefused) {
  // The same name at two different levels is no repeat.
  EXPECT_EQ(parseJson(R"({"a":1,"b":{"a":2}})", RepeatedMembers::refused).dump(), R"({"a":1,"b":{"a":2}})");
  for (const char* text : {R"({"a":1,"a":1})", R"([{"x":{"y":1,"y":2}}])"}) {
    EXPECT_THROW(parseJson(text, RepeatedMembers::refused), FormatError) << text;
  }
}

TEST(Json, ANulCharacterIsFoundInAnyTextOrMemberName) {
  const struct {
    const char* text;
    bool holds;
  } cases[] = {
      {R"({"a":"b","c":[1,"d",{"e":null}]})", false},
      {R"("a\u0001b")", false},
      {R"("a\u0000b")", true},
      {R"({"a":"b\u0000"})", true},
      {R"({"a\u0000":1})", true},
      {R"([1,[2,["x\u0000"]]])", true},
      {R"({"a":{"b":[{"c\u0000":true}]}})", true},
  };
  // U+0001 is a control character too but does not count; a member name counts as much as a value.
  for (const auto& c : cases) EXPECT_EQ(holdsNulCharacter(parseJson(c.text)), c.holds) << c.text;
}
