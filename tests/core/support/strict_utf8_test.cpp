/*
 * Checks a decoder that returns the text only if every byte belongs to well-formed UTF-8, and
 * otherwise nothing, without replacement characters.
 */
#include "core/support/strict_utf8.h"

#include <gtest/gtest.h>

using namespace carvelo;

TEST(StrictUtf8, DecodesWellFormedText) {
  EXPECT_EQ(decodeUtf8Strictly("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
            QString::fromUtf8("caf\u00e9 \u20ac \U0001F600"));
  // Empty input is valid and yields empty text, distinct from a refusal.
  EXPECT_EQ(decodeUtf8Strictly(""), QString());
  // A byte-order mark is kept, so a reader that does not expect one refuses it.
  EXPECT_EQ(decodeUtf8Strictly("\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + QLatin1Char('x'));
}

TEST(StrictUtf8, RefusesMalformedAndTruncatedSequences) {
  // The overlong pair spells "/" in two bytes, the surrogate is U+D800, and F4 90 80 80 would be
  // U+110000, one past the last code point.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"cut after the lead byte", "abc\xC3"},
      {"cut inside three bytes", "abc\xE2\x82"},
      {"cut inside four bytes", "\xF0\x9F\x98"},
      {"lone continuation", "a\x80"},
      {"overlong", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond Unicode", "\xF4\x90\x80\x80"},
      {"invalid byte", "\xFF"},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(decodeUtf8Strictly(bytes)) << name;
}
