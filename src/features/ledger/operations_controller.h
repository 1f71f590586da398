#pragma once

#include "app/ledger_commands.h"
#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"
#include "features/ledger/operation_keys.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

namespace carvelo {

class AppScope;

inline const QString kSavedText = QStringLiteral("Saved.");
inline const QString kClearDraftTitle = QStringLiteral("Discard draft?");
inline const QString kClearDraftText = QStringLiteral("No unconfirmed expense or return changes have been posted.");

// What the ledger operations screen keeps in every mode: the snapshot on
// show, the two typed inputs and the expense date, the busy flag and the
// message, and the one way its modes write. Each mode's own state lives in
// its part (returns, expenses, reminders, payments).
class OperationsController : public QObject {
  Q_OBJECT

 public:
  // The confirmation dialog; completes with true only when confirmed.
  using Confirm = std::function<QFuture<bool>(const QString& title, const QString& body, bool destructive)>;
  using ShowMessage = std::function<void(const QString&)>;

  OperationsController(AppScope& scope, LedgerWorkspace workspace, QObject* parent = nullptr);
  ~OperationsController() override;

  AppScope& scope() const { return scope_; }
  LedgerWorkspace workspace() const { return workspace_; }
  QString title() const;
  QString pageId() const { return QStringLiteral("ledger-") + toName(workspace_); }
  // Only the returns and expenses modes hold a draft to clear.
  bool holdsDraft() const;

  // A newly loaded snapshot; the inputs stay as they are.
  void showSnapshot(const SnapshotPtr& snapshot);
  const SnapshotPtr& snapshot() const { return snapshot_; }

  // The quantity of a return or the amount of an expense.
  const QString& amountText() const { return amount_; }
  void setAmountText(const QString& text);
  // The reason of a return or the description of an expense.
  const QString& reasonText() const { return reason_; }
  void setReasonText(const QString& text);
  const QString& dateText() const { return date_; }
  void setDateText(const QString& text);

  bool busy() const { return busy_; }
  // Empty when there is none.
  const QString& message() const { return message_; }
  void setMessage(const QString& text);
  // Typed text that leaving would drop.
  bool hasChanges() const { return !amount_.isEmpty() || !reason_.isEmpty(); }

  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  // Where a mode whose message line may be out of view also shows the
  // outcome of a write.
  void setShowMessage(ShowMessage show) { showMessage_ = std::move(show); }
  QFuture<bool> confirm(const QString& title, const QString& body, bool destructive = false) const;

  // "Clear draft": asks first when text is typed.
  void clearDraft();

  // Sends one command unless busy. On success clears the two inputs when
  // `clear`, says "Saved." and runs `succeeded`; on failure shows why and
  // runs `failed`; the message also goes to `setShowMessage`'s hook. None
  // runs once the screen is gone.
  void submit(const LedgerCommand& command, bool clear, std::function<void()> succeeded = {},
              std::function<void()> failed = {});

  // The keys of this screen's writes.
  OperationKeys& keys() { return keys_; }

 signals:
  // Inputs, busy flag or message.
  void changed();
  void snapshotChanged();
  // After "Clear draft" emptied the inputs.
  void draftCleared();

 private:
  void setInput(QString& input, const QString& text);
  void clearNow();

  AppScope& scope_;
  const LedgerWorkspace workspace_;
  SnapshotPtr snapshot_;
  QString amount_;
  QString reason_;
  QString date_;
  bool busy_ = false;
  bool asking_ = false;
  QString message_;
  Confirm confirm_;
  ShowMessage showMessage_;
  OperationKeys keys_;
};

}  // namespace carvelo
