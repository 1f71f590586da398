/*
 * Checks the helpers that move values between the program's own types and JSON. Int64Of reads an
 * integer or gives nothing; the others write optional text and numbers, dates, string maps and
 * record lists. The written results are mostly compared as dumped text, because that also shows
 * member order and the difference between null and a string.
 */
#include "core/support/json_members.h"

#include "core/records/ledger_records.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace carvelo;

TEST(JsonMembers, Int64OfTakesIntegersThatFit) {
  struct Case {
    const char* name;
    Json value;
    std::optional<std::int64_t> expected;
  };
  // The largest signed value, held as unsigned, still fits; one more is 2^63 and must give nothing
  // instead of wrapping to a negative number. A double is refused even when whole.
  const auto max = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"positive", Json(5), 5},
      {"negative", Json(-3), -3},
      {"largest unsigned that fits", Json(static_cast<std::uint64_t>(max)), max},
      {"unsigned past the range", Json(static_cast<std::uint64_t>(max) + 1), std::nullopt},
      {"whole double", Json(2.0), std::nullopt},
      {"text", Json("5"), std::nullopt},
      {"null", Json(nullptr), std::nullopt},
      {"boolean", Json(true), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(int64Of(c.value), c.expected) << c.name;
}

TEST(JsonMembers, ValuesAsStored) {
  struct Case {
    const char* name;
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {"text", textOrNull(QStringLiteral("a")), R"("a")"},
      {"no text", textOrNull(std::nullopt), "null"},
      {"integer", integerOrNull(7), "7"},
      {"no integer", integerOrNull(std::nullopt), "null"},
      {"date", dateJson(*DateTime::parseIso(QStringLiteral("2026-01-02T03:04:05.000Z"))),
       R"("2026-01-02T03:04:05.000Z")"},
      {"empty map", objectOf(StringMap()), "{}"},
      {"map order", objectOf(StringMap{{"b", "1"}, {"a", "2"}}), R"({"b":"1","a":"2"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.dump(), c.expected) << c.name;
}

TEST(JsonMembers, KeysThatMeetInUtf8KeepTheFirstPlaceAndTheLastValue) {
  const QString high(QChar(0xD800));
  const QString low(QChar(0xDC00));
  // Two different QString keys become the same UTF-8 text, since neither lone surrogate can be
  // encoded. The rest of the test depends on this.
  ASSERT_EQ(high.toStdString(), low.toStdString());
  const Json object = objectOf(StringMap{{high, "1"}, {"x", "2"}, {low, "3"}});
  // Three map entries become two members: the third finds the first one's name taken, replaces "1"
  // with "3" and leaves the member in front of "x".
  ASSERT_EQ(object.size(), 2u);
  EXPECT_EQ(object.begin().key(), high.toStdString());
  EXPECT_EQ(object.begin().value(), "3");
  EXPECT_EQ(object.at("x"), "2");
}

TEST(JsonMembers, ArrayOfWritesEachRecordInOrder) {
  const PersistentList<Party> parties{Party{"p1", "A", "", "", PartyKind::customer},
                                      Party{"p2", "B", "", "", PartyKind::supplier}};
  // The converter may be a pointer to a member function or, as further down, any callable that
  // takes the record.
  const Json byMember = arrayOf(parties, &Party::toJson);
  ASSERT_EQ(byMember.size(), 2u);
  EXPECT_EQ(byMember[1], parties[1].toJson());
  const Json byFunction = arrayOf(parties, [](const Party& party) { return Json(toStd(party.id)); });
  EXPECT_EQ(byFunction.dump(), R"(["p1","p2"])");
}
