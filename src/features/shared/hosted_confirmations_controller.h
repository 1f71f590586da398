#pragma once

#include "data/repositories.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace carvelo {

class AppScope;

// The sentence under one saved transaction.
QString confirmationExplanation(ConfirmationState state, const std::optional<QString>& reason);

// The signed-in session as the panel uses it: whether it is offline, and
// one sync run that pushes waiting writes and pulls the server's answers.
struct ConfirmationSync {
  std::function<bool()> offline;
  std::function<QFuture<void>()> syncNow;
};

// The flow of the panel that lists what a hosted workspace keeps on this
// device until the server confirms it. One action runs at a time; after
// each, the shared state refreshes and the list is read again.
class HostedConfirmationsController : public QObject {
  Q_OBJECT

 public:
  static inline const QString kReadFailedText = QStringLiteral("Saved confirmations are unavailable.");
  static inline const QString kRedraftedText = QStringLiteral("Copied to a new draft. Fix the cause, then submit the draft.");

  HostedConfirmationsController(AppScope& scope, HostedConfirmations& repository,
                                std::optional<ConfirmationSync> sync, QObject* parent = nullptr);

  void setShowMessage(std::function<void(const QString&)> show) { showMessage_ = std::move(show); }

  // Starts a new read; the last outcome stays until it completes.
  void reload();
  // Nothing before the first read completes.
  const std::optional<QList<HostedConfirmation>>& entries() const { return entries_; }
  bool readFailed() const { return readFailed_; }
  // "2 waiting for the server · 1 draft · 1 rejected"; confirmed ones are not counted.
  QString subtitle() const;
  bool startsExpanded() const;

  bool isRunning() const { return running_; }
  bool canCheck() const;
  bool hasSession() const { return sync_.has_value(); }
  void submit(const QString& draftId);
  void redraft(const QString& id);
  void checkNow();

 signals:
  void changed();

 private:
  // Runs one action; its failure is shown, its success message if any.
  void run(const std::function<QFuture<SnapshotPtr>()>& action, const QString& successMessage);

  AppScope& scope_;
  HostedConfirmations& repository_;
  std::optional<ConfirmationSync> sync_;
  std::optional<QList<HostedConfirmation>> entries_;
  bool readFailed_ = false;
  bool running_ = false;
  int reads_ = 0;
  std::function<void(const QString&)> showMessage_;
};

}  // namespace carvelo
