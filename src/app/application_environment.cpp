/*
 * Turns the build's mode, shop and actor texts into an environment and derives display texts from
 * its mode. A mode name is matched against toName, so parsing and printing share one spelling. The
 * text methods keep no state: each switches on mode_ and returns a fixed text, and the longer
 * labels end in dataLabel().
 */
#include "app/application_environment.h"

#include "app/build_config.h"
#include "core/support/errors.h"

#include <array>
#include <utility>

namespace carvelo {

namespace {

// applicationModeFromName searches this list, so a mode left out of it cannot be parsed even if
// toName knows it.
constexpr std::array kModes{ApplicationMode::demo, ApplicationMode::local, ApplicationMode::sync,
                            ApplicationMode::emptyTest};

const QString kBullet = QStringLiteral(" \u2022 ");
const QString kReadOnlyNotice = QStringLiteral(
    "READ-ONLY LOCAL WORKSPACE \u2014 verified offline authorization is unavailable. "
    "Signing in alone does not grant shop or device permissions.");

}  // namespace

QString toName(ApplicationMode mode) {
  switch (mode) {
    case ApplicationMode::demo:
      return QStringLiteral("demo");
    case ApplicationMode::local:
      return QStringLiteral("local");
    case ApplicationMode::sync:
      return QStringLiteral("sync");
    case ApplicationMode::emptyTest:
      return QStringLiteral("emptyTest");
  }
  // Reached only by a value outside the enumerators; the empty text then matches no mode's name.
  return {};
}

std::optional<ApplicationMode> applicationModeFromName(const QString& name) {
  for (ApplicationMode mode : kModes) {
    // The comparison is exact and case-sensitive: "demo" gives the demo mode, "Demo" gives
    // nothing.
    if (toName(mode) == name) return mode;
  }
  return std::nullopt;
}

ApplicationEnvironment::ApplicationEnvironment(ApplicationMode mode, QString shopId, QString actorId)
    : mode_(mode), shopId_(std::move(shopId)), actorId_(std::move(actorId)) {}

ApplicationEnvironment ApplicationEnvironment::fromValues(const QString& modeName, const QString& shopId,
                                                          const QString& actorId) {
  const std::optional<ApplicationMode> mode = applicationModeFromName(modeName);
  // The mode is checked before anything is built; the shop and actor texts pass through unchecked.
  if (!mode) throw ArgumentError(QStringLiteral("Unknown application mode."));
  return ApplicationEnvironment(*mode, shopId, actorId);
}

ApplicationEnvironment ApplicationEnvironment::fromDefines() {
  return fromValues(QString::fromUtf8(CARVELO_BUILD_MODE), QString::fromUtf8(CARVELO_BUILD_SHOP_ID),
                    QString::fromUtf8(CARVELO_BUILD_ACTOR_ID));
}

QString ApplicationEnvironment::transactionNotice() const {
  switch (mode_) {
    case ApplicationMode::demo:
      return QStringLiteral("Demonstration transaction \u2014 not a production invoice.");
    case ApplicationMode::local:
    case ApplicationMode::emptyTest:
      return kReadOnlyNotice;
    case ApplicationMode::sync:
      // Sync transactions carry no notice, so callers must expect an empty text.
      return {};
  }
  return {};
}

QString ApplicationEnvironment::defaultBusinessName() const {
  // Only the demo has a name of its own; the other modes return an empty text.
  return mode_ == ApplicationMode::demo ? QStringLiteral("Sondrel Care Clinic") : QString();
}

QString ApplicationEnvironment::provenanceLabel() const {
  switch (mode_) {
    case ApplicationMode::demo:
      // Gives "Demo workspace", the spaced bullet and "Demo data".
      return QStringLiteral("Demo workspace") + kBullet + dataLabel();
    case ApplicationMode::local:
      return QStringLiteral("Local workspace") + kBullet + dataLabel();
    case ApplicationMode::sync:
      return QStringLiteral("Business workspace");
    case ApplicationMode::emptyTest:
      return QStringLiteral("Empty workspace test") + kBullet + dataLabel();
  }
  return {};
}

QString ApplicationEnvironment::dataLabel() const {
  switch (mode_) {
    case ApplicationMode::demo:
      return QStringLiteral("Demo data");
    case ApplicationMode::local:
      return QStringLiteral("Local data");
    case ApplicationMode::sync:
      return QStringLiteral("Business data");
    case ApplicationMode::emptyTest:
      return QStringLiteral("Isolated SQLite");
  }
  return {};
}

}  // namespace carvelo
