#pragma once

#include "core/engine/medicine_commands.h"
#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"

#include <QFuture>
#include <QString>

#include <variant>

namespace carvelo {

// Screens never change a snapshot themselves: every operation completes with
// the snapshot after it. Each interface extends the previous one.

class DemoRepository {
 public:
  virtual ~DemoRepository() = default;

  virtual QFuture<SnapshotPtr> loadDashboard() = 0;
  virtual QFuture<SnapshotPtr> resetDemoData() = 0;
  // False for a workspace opened only to be read: screens then show their
  // forms read-only from the start instead of refusing at save.
  virtual bool acceptsWrites() const { return true; }
};

using MedicineCommand = std::variant<RegisterMedicineCommand, EditMedicineCommand, AddBatchCommand>;

// One medicine write as a form prepared it: the command and the operation
// key the form keeps while it retries the same draft.
struct MedicineOperation {
  MedicineCommand command;
  QString key;
};

class MedicineRepository : public DemoRepository {
 public:
  virtual QFuture<SnapshotPtr> registerMedicine(const RegisterMedicineCommand& command) = 0;
  virtual QFuture<SnapshotPtr> editMedicine(const EditMedicineCommand& command) = 0;
  virtual QFuture<SnapshotPtr> addBatch(const AddBatchCommand& command) = 0;
  // The command under the caller's operation key, so that a retry of the
  // same draft is the same operation where writes are journalled. A
  // repository without a journal runs the plain command.
  virtual QFuture<SnapshotPtr> runMedicineOperation(const MedicineOperation& operation);
};

class BusinessRepository : public MedicineRepository {
 public:
  virtual QFuture<SnapshotPtr> confirmSale(const CreateSaleCommand& command) = 0;
  virtual QFuture<SnapshotPtr> confirmPurchase(const CreatePurchaseCommand& command) = 0;
  virtual QFuture<SnapshotPtr> adjustStock(const AdjustStockCommand& command) = 0;
};

class LedgerRepository : public BusinessRepository {
 public:
  virtual QFuture<SnapshotPtr> executeLedger(const LedgerCommand& command) = 0;
};

// One transaction a hosted workspace keeps on this device: a sale draft, or
// a write waiting for, or answered by, the server.
struct HostedConfirmation {
  QString id;                     // the draft's id, else the journalled operation's
  std::optional<QString> reason;  // the server's conflict code of a rejection
  ConfirmationState state = ConfirmationState::draft;
  QString title;        // "Sale <invoice> · <customer>", "Purchase <invoice>"
  QString commandType;  // "sale.confirm", "party.save", ...
  // The kind of party of a party save or payment the service refused for the member's role, so that the refusal
  // can say what the role may not do.
  std::optional<PartyKind> refusedParty;
};

// Whether `entry` is the write sent under the idempotency key `key`: a draft
// is kept under its key, a journalled operation under the device's id, ':'
// and the key.
inline bool isSentUnderKey(const HostedConfirmation& entry, const QString& key) {
  if (key.isEmpty()) return false;
  if (entry.id == key) return true;
  const qsizetype colon = entry.id.size() - key.size() - 1;
  return colon >= 0 && entry.id.at(colon) == u':' && entry.id.endsWith(key);
}

// What a hosted workspace keeps on this device until the server confirms it.
class HostedConfirmations {
 public:
  virtual ~HostedConfirmations() = default;
  // Keeps a sale as a draft before it is submitted.
  virtual QFuture<SnapshotPtr> saveSaleDraft(const CreateSaleCommand& command) = 0;
  // The signed-in user's saved transactions, newest first.
  virtual QFuture<QList<HostedConfirmation>> hostedConfirmations() = 0;
  // Sends a stored draft as a server-confirmed sale.
  virtual QFuture<SnapshotPtr> submitSaleDraft(const QString& draftId) = 0;
  // Copies a sale the server rejected into a new draft under a new key.
  virtual QFuture<SnapshotPtr> redraftRejectedSale(const QString& id) = 0;
  // A stored draft's sale, under its own key, to edit and save or submit again.
  virtual QFuture<CreateSaleCommand> saleDraft(const QString& draftId) = 0;
  // Deletes a stored draft; nothing of it was recorded.
  virtual QFuture<void> discardSaleDraft(const QString& draftId) = 0;
};

}  // namespace carvelo
