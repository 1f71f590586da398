#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/enums.h"
#include "core/records/ledger_records.h"
#include "features/shared/form_dialog_flow.h"

#include <QString>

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
class PartyEditorController : public FormDialogFlow {
  Q_OBJECT

 public:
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
  // Shown under the name after a save was tried; gone once the name holds.
  const QString& nameError() const { return nameError_; }
  // Once closed: the saved party, or nothing after a cancel.
  const std::optional<Party>& result() const { return result_; }

  void save();
  // Closes at once when clean, asks first when dirty, does nothing while saving.
  void cancel();

 private:
  void setInput(QString& input, const QString& text, int limit);
  void close(std::optional<Party> result);
  void closeUnsaved() override { close(std::nullopt); }

  AppScope& scope_;
  const PartyKind kind_;
  const SnapshotPtr snapshot_;
  const std::optional<Party> original_;
  const QString partyId_;
  const QString operationKey_;
  QString name_;
  QString phone_;
  QString address_;
  QString nameError_;
  std::optional<Party> result_;
};

}  // namespace carvelo
