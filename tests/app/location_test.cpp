/*
 * Pins how a location text is split into a path and decoded query parameters, and how components
 * are encoded again. Parsing is lenient, since a malformed parameter is dropped and the rest kept,
 * while percentDecode is strict and gives no value for the whole text.
 */
#include "app/location.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace location_test {

TEST(Location, SplitsPathAndQuery) {
  // The fragment is dropped. The text keeps INV%2F1 encoded while queryParameter gives INV/1, and
  // a missing name gives no value.
  const Location location = parseLocation("/reports?view=returns&reference=INV%2F1#top");
  EXPECT_EQ(location.path, "/reports");
  EXPECT_EQ(location.text(), "/reports?view=returns&reference=INV%2F1");
  EXPECT_EQ(location.queryParameter("view"), "returns");
  EXPECT_EQ(location.queryParameter("reference"), "INV/1");
  EXPECT_FALSE(location.queryParameter("batchId"));
}

TEST(Location, NormalisesThePath) {
  EXPECT_EQ(parseLocation("").path, "/");
  EXPECT_EQ(parseLocation("/").path, "/");
  EXPECT_EQ(parseLocation("/sales/").path, "/sales");
  EXPECT_EQ(parseLocation("?a=1").text(), "/?a=1");
}

TEST(Location, QueryRules) {
  // The second a replaces the value 1 but keeps the first position, x+y becomes "x y", and flag
  // and c= both give empty text. The nameless =skip and the undecodable %zz are left out.
  const Location location = parseLocation("/t?a=1&b=x+y&a=2&=skip&flag&bad=%zz&c=");
  const QueryParameters expected{{"a", "2"}, {"b", "x y"}, {"flag", ""}, {"c", ""}};
  EXPECT_EQ(location.query, expected);
}

TEST(Location, PercentDecodingIsStrict) {
  EXPECT_EQ(percentDecode("a%2Fb"), "a/b");
  EXPECT_EQ(percentDecode("%E0%A4%94x"), QString::fromUtf8("\u0914x"));
  EXPECT_EQ(percentDecode("plain"), "plain");
  // Missing digits, a single digit and a non-hex digit fail; %FF has valid digits but is no UTF-8
  // byte.
  for (const char* bad : {"%", "%2", "%G0", "%FF", "a%2"}) {
    EXPECT_FALSE(percentDecode(bad)) << bad;
  }
}

TEST(Location, ASequenceCutOffAtTheEndIsMalformedNotDropped) {
  // Each text ends inside a UTF-8 sequence: %E2%82, for example, is two bytes of a three-byte
  // character.
  for (const char* cut : {"%C3", "abc%E2%82", "%F0%9F%98", "x%E0%A4"}) {
    EXPECT_FALSE(percentDecode(cut)) << cut;
  }
  const Location location = parseLocation("/t?a=%C3&b=%E2%82&c=1");
  const QueryParameters expected{{"c", "1"}};
  EXPECT_EQ(location.query, expected);
}

TEST(Location, ManyParametersKeepTheirOrderAndRepeatRules) {
  // Names k0..k19999 in order, each repeated later with a new value.
  constexpr int kNames = 10000;
  QStringList parts;
  for (int i = 0; i < kNames; ++i) parts.append(QStringLiteral("k%1=first").arg(i));
  // The repeats run backwards, so taking positions from the last occurrence would reverse the
  // list. Both %1 marks are filled: 7 gives k7=last7.
  for (int i = kNames - 1; i >= 0; --i) parts.append(QStringLiteral("k%1=last%1").arg(i));
  const Location location = parseLocation(QStringLiteral("/t?") + parts.join(u'&'));
  ASSERT_EQ(location.query.size(), kNames);
  for (int i = 0; i < kNames; ++i) {
    ASSERT_EQ(location.query[i].first, QStringLiteral("k%1").arg(i));
    ASSERT_EQ(location.query[i].second, QStringLiteral("last%1").arg(i));
  }
  EXPECT_EQ(location.queryParameter(QStringLiteral("k9999")), QStringLiteral("last9999"));
}

TEST(Location, EncodesOneComponent) {
  // A space is written as %20, although parsing also reads a plus as a space.
  EXPECT_EQ(encodeComponent("a/b c?&=#%"), "a%2Fb%20c%3F%26%3D%23%25");
  EXPECT_EQ(encodeComponent("A-z_0.9!~*'()"), "A-z_0.9!~*'()");
  EXPECT_EQ(encodeComponent(QString::fromUtf8("\u0914")), "%E0%A4%94");
  EXPECT_EQ(buildQuery({{"batch Id", "b/1"}, {"x", ""}}), "batch%20Id=b%2F1&x=");
}

}  // namespace location_test
}  // namespace carvelo
