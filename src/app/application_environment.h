#pragma once

#include <QString>

#include <optional>

namespace carvelo {

enum class ApplicationMode { demo, local, sync, emptyTest };

// "demo", "local", "sync", "emptyTest": the names the build-time value uses.
QString toName(ApplicationMode mode);
std::optional<ApplicationMode> applicationModeFromName(const QString& name);

// The build-time environment, fixed for the life of the process. A default
// environment is the demo one with no shop and no actor.
class ApplicationEnvironment {
 public:
  static inline const QString kTimeZone = QStringLiteral("Asia/Kathmandu");

  ApplicationEnvironment() = default;
  ApplicationEnvironment(ApplicationMode mode, QString shopId, QString actorId);

  // From the texts the build supplies; an unknown mode name is an
  // ArgumentError (start-up shows its failure screen for it).
  static ApplicationEnvironment fromValues(const QString& modeName, const QString& shopId, const QString& actorId);
  // From the values compiled into this build (app/build_config.h).
  static ApplicationEnvironment fromDefines();

  ApplicationMode mode() const { return mode_; }
  const QString& shopId() const { return shopId_; }
  const QString& actorId() const { return actorId_; }
  const QString& timeZone() const { return kTimeZone; }

  // The local modes open the workspace read-only.
  bool isReadOnly() const { return mode_ == ApplicationMode::local || mode_ == ApplicationMode::emptyTest; }

  // Texts that follow from the mode.
  QString transactionNotice() const;
  QString defaultBusinessName() const;
  // Workspace labels of the frames and the search.
  QString provenanceLabel() const;
  QString dataLabel() const;

  friend bool operator==(const ApplicationEnvironment&, const ApplicationEnvironment&) = default;

 private:
  ApplicationMode mode_ = ApplicationMode::demo;
  QString shopId_;
  QString actorId_;
};

}  // namespace carvelo
