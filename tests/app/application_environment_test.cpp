/*
 * Pins down the texts and rules that follow from the application mode. One parameterised test
 * compares the labels, the notice and the default business name of the four modes with a table.
 * The remaining tests cover the ways to construct an environment: by default, from named values
 * and from the build's defines. Mode names are matched strictly, while ids are taken as given.
 */
#include "app/application_environment.h"

#include "app/build_config.h"
#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <ostream>

namespace carvelo {
namespace application_environment_test {

// Shared by the local and the empty test mode, which must show the same notice.
const QString kReadOnly = QString::fromUtf8(
    "READ-ONLY LOCAL WORKSPACE \u2014 verified offline authorization is unavailable. "
    "Signing in alone does not grant shop or device permissions.");

// An empty `notice` or `business` is itself an expectation: sync shows no transaction notice, and
// only the demo has a default business name.
struct ModeTexts {
  ApplicationMode mode;
  const char* name;
  const char* provenance;
  const char* data;
  QString notice;
  const char* business;
};

// Lets GoogleTest name a failing row by its mode instead of dumping the struct's bytes.
void PrintTo(const ModeTexts& row, std::ostream* out) { *out << row.name; }

class EnvironmentTexts : public ::testing::TestWithParam<ModeTexts> {};

TEST_P(EnvironmentTexts, FollowTheMode) {
  const ModeTexts& row = GetParam();
  const ApplicationEnvironment environment(row.mode, "shop", "actor");
  EXPECT_EQ(toName(row.mode), QString::fromUtf8(row.name));
  EXPECT_EQ(environment.provenanceLabel(), QString::fromUtf8(row.provenance));
  EXPECT_EQ(environment.dataLabel(), QString::fromUtf8(row.data));
  EXPECT_EQ(environment.transactionNotice(), row.notice);
  EXPECT_EQ(environment.defaultBusinessName(), QString::fromUtf8(row.business));
  // No zone is passed to the constructor, so this is the default, and it does not vary with the
  // mode.
  EXPECT_EQ(environment.timeZone(), "Asia/Kathmandu");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EnvironmentTexts,
    ::testing::Values(ModeTexts{ApplicationMode::demo, "demo", "Demo workspace \u2022 Demo data", "Demo data",
                                QString::fromUtf8("Demonstration transaction \u2014 not a production invoice."),
                                "Sondrel Care Clinic"},
                      ModeTexts{ApplicationMode::local, "local", "Local workspace \u2022 Local data", "Local data",
                                kReadOnly, ""},
                      // In sync the label has no bullet part.
                      ModeTexts{ApplicationMode::sync, "sync", "Business workspace", "Business data", QString(), ""},
                      ModeTexts{ApplicationMode::emptyTest, "emptyTest", "Empty workspace test \u2022 Isolated SQLite",
                                "Isolated SQLite", kReadOnly, ""}));

TEST(ApplicationEnvironment, DefaultIsDemoWithoutIds) {
  const ApplicationEnvironment environment;
  EXPECT_EQ(environment.mode(), ApplicationMode::demo);
  EXPECT_TRUE(environment.shopId().isEmpty());
  EXPECT_TRUE(environment.actorId().isEmpty());
  EXPECT_EQ(environment.timeZone(), "Asia/Kathmandu");
}

// The surrounding spaces must survive: " shop " is kept as it is, because trimming would turn it
// into a different id.
TEST(ApplicationEnvironment, FromValuesTakesTheIdsUnchanged) {
  const auto environment = ApplicationEnvironment::fromValues("emptyTest", " shop ", " actor ");
  EXPECT_EQ(environment.mode(), ApplicationMode::emptyTest);
  EXPECT_EQ(environment.shopId(), " shop ");
  EXPECT_EQ(environment.actorId(), " actor ");
  EXPECT_TRUE(environment.isReadOnly());
}

// Matching is exact in case, spelling and spacing, so "Demo" and "demo " both fail. An empty name
// is refused too and does not fall back to the demo mode.
TEST(ApplicationEnvironment, UnknownModeNamesAreRefused) {
  for (const char* name : {"", "Demo", "empty_test", "demo ", "release"}) {
    EXPECT_THROW(ApplicationEnvironment::fromValues(name, "", ""), ArgumentError) << name;
  }
}

// The expected values come from the same build macros, so the test holds whichever mode the build
// was configured with.
TEST(ApplicationEnvironment, FromDefinesReadsTheBuildValues) {
  const auto environment = ApplicationEnvironment::fromDefines();
  EXPECT_EQ(toName(environment.mode()), QString::fromUtf8(CARVELO_BUILD_MODE));
  EXPECT_EQ(environment.shopId(), QString::fromUtf8(CARVELO_BUILD_SHOP_ID));
  EXPECT_EQ(environment.actorId(), QString::fromUtf8(CARVELO_BUILD_ACTOR_ID));
}

// The empty test mode, which is read-only as well, is checked in `FromValuesTakesTheIdsUnchanged`.
TEST(ApplicationEnvironment, OnlyTheLocalModesAreReadOnly) {
  EXPECT_FALSE(ApplicationEnvironment(ApplicationMode::demo, "", "").isReadOnly());
  EXPECT_FALSE(ApplicationEnvironment(ApplicationMode::sync, "", "").isReadOnly());
  EXPECT_TRUE(ApplicationEnvironment(ApplicationMode::local, "", "").isReadOnly());
}

}  // namespace application_environment_test
}  // namespace carvelo
