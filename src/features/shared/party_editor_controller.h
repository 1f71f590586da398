#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/enums.h"
#include "core/records/ledger_records.h"
#include "features/shared/form_cancel.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace carvelo {

class AppScope;

inline const QString kPartyNameRequiredText = QStringLiteral("Name is required.");
inline const QString kDiscardContactTitle = QStringLiteral("Discard unsaved contact changes?");
inline const QString kDiscardContactText = QStringLiteral("No changes were saved.");
inline constexpr int kPartyNameLimit = 200;
inline constexpr int kPartyPhoneLimit = 100;
inline constexpr int kPartyAddressLimit = 1000;

// The flow of the editor that registers or edits one customer or supplier:
// its three inputs, one save at a time through the ledger runner, and the
// question before typed changes are dropped. A new party's identifier and
// the save's operation key are drawn once, when the editor opens, so every
// retry in the same editor writes the same party under the same key.
class PartyEditorController : public QObject {
  Q_OBJECT

 public:
  using ConfirmDiscard = FormCancel::ConfirmDiscard;

  PartyEditorController(AppScope& scope, PartyKind kind, SnapshotPtr snapshot, std::optional<Party> original,
                        QObject* parent = nullptr);

  // "Register customer", "Edit supplier", ...
  QString title() const;
  const QString& partyId() const { return partyId_; }
  const QString& operationKey() const { return operationKey_; }

  const QString& name() const { return name_; }
  const QString& phone() const { return phone_; }
  const QString& address() const { return address_; }
  // Each takes at most its field's limit; ignored while saving or closed.
  void setName(const QString& text);
  void setPhone(const QString& text);
  void setAddress(const QString& text);

  // Any input differs from what the editor opened with, blanks included.
  bool isDirty() const;
  bool isSaving() const { return saving_; }
  bool isClosed() const { return closed_; }
  // Shown under the name after a save was tried; gone once the name holds.
  const QString& nameError() const { return nameError_; }
  // The text of the last failed save.
  const QString& error() const { return error_; }
  // Once closed: the saved party, or nothing after a cancel.
  const std::optional<Party>& result() const { return result_; }

  void setConfirmDiscard(ConfirmDiscard confirm) { cancel_.setConfirmDiscard(std::move(confirm)); }
  void save();
  // Closes at once when clean, asks first when dirty, does nothing while saving.
  void cancel();

 signals:
  void changed();
  // The editor is done; result() tells how.
  void finished();

 private:
  void setInput(QString& input, const QString& text, int limit);
  void close(std::optional<Party> result);

  AppScope& scope_;
  const PartyKind kind_;
  const SnapshotPtr snapshot_;
  const std::optional<Party> original_;
  const QString partyId_;
  const QString operationKey_;
  QString name_;
  QString phone_;
  QString address_;
  bool saving_ = false;
  bool closed_ = false;
  QString nameError_;
  QString error_;
  std::optional<Party> result_;
  FormCancel cancel_{this, [this] { return !saving_ && !closed_; }, [this] { close(std::nullopt); }};
};

}  // namespace carvelo
