/*
 * Checks the comparisons that decide whether two records say the same, from strict to lenient.
 * equalJson ignores only member order, canonicalLocal first reduces dates to their day, equalCore
 * leaves out some references, and equalOnMembers looks at a given list of members.
 */
#include "ledger_wire/record_comparison.h"

#include "ledger_wire/push_contract.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace carvelo::wire {
namespace record_comparison_test {

TEST(EqualJson, IgnoresMemberOrderButNotListOrderOrMissingMembers) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {R"({"a":1,"b":{"c":[1,2]}})", R"({"b":{"c":[1,2]},"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"({"a":1,"b":null})", R"({"a":1})", false},
      {R"([1,2])", R"([2,1])", false},
      {R"([{"x":1,"y":2}])", R"([{"y":2,"x":1}])", true},
      {R"("1")", R"(1)", false},
      {R"(null)", R"(null)", true},
  };
  // An absent member differs from a null one in both directions, and text differs from a number.
  // Order counts between list elements but not between the members inside them.
  for (const auto& c : cases) EXPECT_EQ(equalJson(parseJson(c.a), parseJson(c.b)), c.equal) << c.a << " " << c.b;
}

TEST(CanonicalLocal, DatesBecomeMidnightUtcOfTheirDay) {
  const Json local = parseJson(
      R"({"date":"2026-03-01T09:15:00.123Z","expiresAt":"2027-01-31T23:00:00.000","manufacturedAt":"bad","other":"2026-03-01T09:15:00.000Z"})");
  // The day is taken as written, so 23:00 without a zone stays on 31 January. An unreadable date
  // is kept instead of refused, and a member of another name keeps its time.
  EXPECT_EQ(
      canonicalLocal(local).dump(),
      R"({"date":"2026-03-01T00:00:00.000Z","expiresAt":"2027-01-31T00:00:00.000Z","manufacturedAt":"bad","other":"2026-03-01T09:15:00.000Z"})");
  // A value that is not an object passes through unchanged, even if it looks like a date.
  EXPECT_EQ(canonicalLocal(Json("2026-03-01T09:15:00Z")), Json("2026-03-01T09:15:00Z"));
}

TEST(EqualCore, LeavesOutTheServicesReferenceOfOpeningBalancesAndAdjustments) {
  const Json adjustment = parseJson(R"({"kind":"adjustment","reference":"Count","quantity":-1})");
  const Json otherReference = parseJson(R"({"kind":"adjustment","reference":"ADJ-7","quantity":-1})");
  const Json sale = parseJson(R"({"kind":"sale","reference":"S-1","quantity":-1})");
  const Json otherSale = parseJson(R"({"kind":"sale","reference":"S-2","quantity":-1})");
  EXPECT_TRUE(equalCore({"stockMovements", "m", adjustment}, otherReference));
  // For a sale movement the reference counts, so S-1 and S-2 differ; only the kind adjustment
  // leaves it out.
  EXPECT_FALSE(equalCore({"stockMovements", "m", sale}, otherSale));
  EXPECT_TRUE(equalCore({"openingBalances", "opening_stock:0", parseJson(R"({"reference":"A","quantity":1})")},
                        parseJson(R"({"quantity":1,"reference":"B"})")));
  // Only the reference is left out; a different quantity still makes the records unequal.
  EXPECT_FALSE(equalCore({"openingBalances", "opening_stock:0", parseJson(R"({"reference":"A","quantity":1})")},
                         parseJson(R"({"quantity":2,"reference":"A"})")));
  EXPECT_TRUE(equalCore({"settings", "clinicName", "Care"}, Json("Care")));
}

TEST(EqualOnMembers, AnAbsentMemberEqualsNullAndOtherMembersAreIgnored) {
  const Json stored = parseJson(R"({"operationId":"w1","seq":3,"cursor":9,"status":"accepted","conflictCode":null})");
  const Json answer = parseJson(R"({"cursor":9,"seq":3,"operationId":"w1","status":"accepted","serverTime":"x"})");
  EXPECT_TRUE(equalOnMembers(stored, answer, kPushResultMembers));
  const Json conflict = parseJson(R"({"operationId":"w1","seq":3,"cursor":9,"status":"accepted","conflictCode":"C"})");
  // Absent equals null here, but a real conflict code does not equal null. serverTime did not
  // matter above because it is not among the compared members.
  EXPECT_FALSE(equalOnMembers(stored, conflict, kPushResultMembers));
}

}  // namespace record_comparison_test
}  // namespace carvelo::wire
