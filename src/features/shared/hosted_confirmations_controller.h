#pragma once

#include "core/records/dashboard_snapshot.h"
#include "data/repositories.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace carvelo {

class AppScope;
class HostedConfirmationsModel;

// The sentence under one saved transaction. A refusal for the member's role names what the role may not do, by
// the transaction's command type and, for a party save or payment, its party's kind.
QString confirmationExplanation(ConfirmationState state, const std::optional<QString>& reason,
                                const QString& commandType = {}, std::optional<PartyKind> party = std::nullopt);
QString confirmationExplanation(const HostedConfirmation& entry);

// The signed-in session as the panel uses it: whether it is offline, and
// one sync run that pushes waiting writes and pulls the server's answers.
struct ConfirmationSync {
  std::function<bool()> offline;
  std::function<QFuture<void>()> syncNow;
};

// The scope's signed-in workspace session as the panel uses it; none
// outside one, where the panel offers no check.
std::optional<ConfirmationSync> workspaceConfirmationSync(const AppScope& scope);

// The flow of the panel that lists what a hosted workspace keeps on this
// device until the server confirms it. The list is read when the panel
// opens, once per completed dashboard load and after each of its actions,
// never on a mere redraw; only the latest read is shown. One action runs at a time; after each, the
// shared state refreshes and the list is read again.
class HostedConfirmationsController : public QObject {
  Q_OBJECT

 public:
  static inline const QString kReadFailedText = QStringLiteral("Saved confirmations are unavailable.");
  static inline const QString kRedraftedText =
      QStringLiteral("Copied to a new draft. Fix the cause, then submit the draft.");
  static inline const QString kDiscardedText = QStringLiteral("Draft discarded. Nothing was recorded.");
  // The question "Discard" asks before a stored draft is thrown away.
  static inline const QString kDiscardTitle = QStringLiteral("Discard draft?");
  static inline const QString kDiscardText =
      QStringLiteral("The draft is deleted from this device and cannot be brought back. Nothing of it was recorded.");
  static inline const QString kDiscardLabel = QStringLiteral("Discard draft");
  static inline const QString kKeepLabel = QStringLiteral("Keep draft");
  using EditDraft = std::function<void(const CreateSaleCommand& draft)>;
  // Asks before a draft is thrown away: true to discard it.
  using ConfirmDiscard = std::function<QFuture<bool>()>;

  HostedConfirmationsController(AppScope& scope, HostedConfirmations& repository, std::optional<ConfirmationSync> sync,
                                QObject* parent = nullptr);

  void setShowMessage(std::function<void(const QString&)> show) { showMessage_ = std::move(show); }
  // Where "Edit" opens a draft; without one, drafts are not edited here.
  void setEditDraft(EditDraft edit) { editDraft_ = std::move(edit); }
  bool canEdit() const { return static_cast<bool>(editDraft_); }
  void setConfirmDiscard(ConfirmDiscard confirm) { confirmDiscard_ = std::move(confirm); }

  // Starts a new read; the last outcome stays until it completes.
  void reload();
  int reads() const { return reads_; }
  // Nothing before the first read completes.
  const std::optional<QList<HostedConfirmation>>& entries() const { return entries_; }
  // The entries of the latest read, as the list shows them.
  HostedConfirmationsModel& model() const { return *model_; }
  bool readFailed() const { return readFailed_; }
  // "2 waiting for the server · 1 draft · 1 rejected"; confirmed ones are not counted.
  QString subtitle() const;
  bool startsExpanded() const { return rejected_ > 0; }

  bool isRunning() const { return running_; }
  bool canCheck() const;
  bool hasSession() const { return sync_.has_value(); }
  void submit(const QString& draftId);
  void redraft(const QString& id);
  // Opens the draft where drafts are edited; it stays stored until it is saved again or submitted.
  void edit(const QString& draftId);
  // Asks first; a draft is thrown away only on a yes, and never without the question.
  void discard(const QString& draftId);
  bool isAsking() const { return asking_; }
  void checkNow();

 signals:
  // Anything the panel shows changed: the list, the running flag or
  // whether a check can run.
  void changed();
  // A draft submitted here was confirmed by the server.
  void saleConfirmed();

 private:
  // Runs one action; its failure is shown, its success message if any, and
  // `succeeded` follows a success.
  void run(const std::function<QFuture<SnapshotPtr>()>& action, const QString& successMessage,
           const std::function<void()>& succeeded = {});
  // Sets whether an action runs and tells the panel.
  void setRunning(bool running);
  void followDashboard();
  void publishSyncState();

  AppScope& scope_;
  HostedConfirmations& repository_;
  std::optional<ConfirmationSync> sync_;
  HostedConfirmationsModel* model_;
  std::optional<QList<HostedConfirmation>> entries_;
  int pending_ = 0;
  int drafts_ = 0;
  int rejected_ = 0;
  bool readFailed_ = false;
  bool running_ = false;
  bool asking_ = false;
  bool couldCheck_ = false;
  int reads_ = 0;
  // The dashboard load the list was last read for.
  std::optional<std::uint64_t> seenLoad_;
  std::function<void(const QString&)> showMessage_;
  EditDraft editDraft_;
  ConfirmDiscard confirmDiscard_;
};

}  // namespace carvelo
