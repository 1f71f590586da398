/*
 * Checks that canonicalJsonText writes parsed JSON compactly in stored member order, and that it
 * throws on text it cannot encode.
 */
#include "ledger_wire/canonical_json.h"

#include "core/support/errors.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace carvelo::wire {
namespace canonical_json_test {

TEST(CanonicalJson, CompactTextInStoredMemberOrder) {
  // Numbers keep their parsed kind: 1.0 stays 1.0 and 1e3 becomes 1000.0, but -0 is read as an
  // integer and comes out as 0.
  const struct {
    std::string input;
    std::string text;
  } cases[] = {
      {R"({ "b" : 1, "a" : [ 1, 2, [ ] ], "c" : { } })", R"({"b":1,"a":[1,2,[]],"c":{}})"},
      {R"({"path":"a/b\/c"})", R"({"path":"a/b/c"})"},  // "/" not escaped
      {R"(["\u00f1", "\u20ac", "\ud83d\ude00"])",
       "[\"\xc3\xb1\",\"\xe2\x82\xac\",\"\xf0\x9f\x98\x80\"]"},  // UTF-8 as is
      {R"(["q\"", "b\\", "\u0001", "\n", "\t"])", R"(["q\"","b\\","\u0001","\n","\t"])"},
      {R"([1, 1.0, -0, 0.1, 1e3, 9000000000000000, -1000000])", R"([1,1.0,0,0.1,1000.0,9000000000000000,-1000000])"},
      {R"({"a":{"b":{"c":[{"d":null,"e":true}]}}})", R"({"a":{"b":{"c":[{"d":null,"e":true}]}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalJsonText(parseJson(c.input)), c.text) << c.input;
}

// The byte 0xff cannot occur in UTF-8, so a single one is enough to trigger the refusal.
TEST(CanonicalJson, RefusesTextThatIsNotUtf8) { EXPECT_THROW(canonicalJsonText(Json("\xff")), FormatError); }

}  // namespace canonical_json_test
}  // namespace carvelo::wire
