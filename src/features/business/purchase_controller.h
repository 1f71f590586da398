#pragma once

#include "app/business_draft_ids.h"
#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/ledger_records.h"
#include "features/business/cart_line_editor.h"
#include "features/business/purchase_catalogue.h"
#include "features/business/purchase_rate_entry.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class AppScope;
class MedicineDraftGuard;

inline const QString kPurchaseLineError =
    QStringLiteral("Select a medicine and enter a batch number, valid dates, positive quantity and purchase rate.");
inline const QString kPurchaseBatchInCartError =
    QStringLiteral("Batch already in cart. Use Edit to change its receipt quantity.");
inline const QString kPurchasePaymentError = QStringLiteral("Supplier payment must be between zero and total.");
inline const QString kPurchaseLineDetail =
    QStringLiteral("Purchase receipt quantity; existing stock is not changed until confirmation.");

// One cart row as the table shows it.
struct PurchaseCartRow {
  QString item;  // "<medicine> / <batch number>"
  QString supplier;
  QString quantity;
  QString rate;
  QString amount;
  QString batchNumber;
  friend bool operator==(const PurchaseCartRow&, const PurchaseCartRow&) = default;
};

// How a confirmation names a purchase: by its reference, or by the
// suppliers `catalogue` names while the reference is only provisional (the
// service issues no number for a purchase).
QString purchaseName(const CreatePurchaseCommand& command, const PurchaseCatalogue* catalogue);

// The flow of the purchase screen: the receipt entry with its NPR/INR rate,
// the cart, the supplier payment and the confirmation of one draft at a
// time. The command is built once per draft and resent unchanged on every
// retry, so a replay can never record the purchase twice. Dialogs are
// injected, so tests drive it without a window.
class PurchaseController : public QObject {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("New Purchase");
  static inline const QString kConfirmedTitle = QStringLiteral("Purchase confirmed");
  static inline const QString kReturnsLocation = QStringLiteral("/returns");
  static inline const QString kSuppliersLocation = QStringLiteral("/suppliers");
  static inline const QString kHistoryLocation = QStringLiteral("/reports?view=purchases");

  using EditLine = std::function<QFuture<std::optional<CartAmounts>>(const CartLineRequest&)>;
  using RegisterSupplier = std::function<QFuture<std::optional<Party>>(const SnapshotPtr&)>;
  using ConfirmDiscard = std::function<QFuture<bool>()>;

  // Registers with the scope's draft guard until it goes.
  explicit PurchaseController(AppScope& scope, QObject* parent = nullptr);
  ~PurchaseController() override;

  void setEditLine(EditLine edit) { editLine_ = std::move(edit); }
  void setRegisterSupplier(RegisterSupplier registerSupplier) { registerSupplier_ = std::move(registerSupplier); }
  void setConfirmDiscard(ConfirmDiscard confirm) { confirmDiscard_ = std::move(confirm); }

  // Each newly loaded snapshot; the draft stays as it is.
  void showSnapshot(const SnapshotPtr& snapshot);
  const SnapshotPtr& snapshot() const { return snapshot_; }
  // Rebuilt only when the snapshot changes.
  const std::shared_ptr<const PurchaseCatalogue>& catalogue() const { return catalogue_; }

  // Entry. Setters are ignored while the draft is locked, and those of a
  // new batch's fields while an existing batch is chosen.
  const std::optional<QString>& supplierId() const { return supplierId_; }
  // The chosen supplier while the snapshot lists it.
  std::optional<QString> shownSupplierId() const;
  const std::optional<QString>& medicineId() const { return medicineId_; }
  std::optional<QString> shownMedicineId() const;
  // Nothing is "New batch".
  const std::optional<QString>& batchId() const { return batchId_; }
  const QList<MedicineBatch>& batchChoices() const;
  const QString& batchNumber() const { return batchNumber_; }
  const QString& manufacturedText() const { return manufactured_; }
  const QString& expiryText() const { return expiry_; }
  const QString& quantityText() const { return quantity_; }
  const PurchaseRateEntry& rate() const { return rate_; }
  bool entryEnabled() const { return !isBusy(); }
  bool newBatchEnabled() const { return !isBusy() && !batchId_; }

  void chooseSupplier(const std::optional<QString>& id);
  void registerSupplier();
  void chooseMedicine(const std::optional<QString>& id);
  void chooseBatch(const std::optional<QString>& id);
  void setBatchNumber(const QString& text);
  void setManufacturedText(const QString& text);
  void setExpiryText(const QString& text);
  void setQuantityText(const QString& text);
  void setRateText(const QString& text);
  void setRateCurrency(MedicineCurrency currency);
  void reverseConversion();
  void addLine();

  // Cart.
  const QList<PurchaseItem>& cart() const { return cart_; }
  QList<PurchaseCartRow> cartRows() const;
  void editLine(qsizetype index);
  void removeLine(qsizetype index);

  // Summary.
  std::int64_t totalMinor() const;
  const QString& paidText() const { return paid_; }
  void setPaidText(const QString& text);
  std::optional<std::int64_t> paidMinor() const;
  QString referenceText() const;
  QString postingDateText() const;
  QString receiptLinesText() const;
  QString totalText() const;
  QString outstandingText() const;

  // Flow.
  bool isSaving() const { return saving_; }
  // Saving, or holding a command for a retry: the draft is locked.
  bool isBusy() const { return saving_ || prepared_.has_value(); }
  // What keeps the page from being left: a confirmation running, or a retry
  // of a command not known to be stored. One waiting for the server is.
  bool blocksLeaving() const { return saving_ || (prepared_.has_value() && !awaitingServer_); }
  bool hasDraft() const;
  const std::optional<DraftIds>& draftIds() const { return ids_; }
  const std::optional<CreatePurchaseCommand>& preparedCommand() const { return prepared_; }
  QString confirmLabel() const;
  bool canConfirm() const { return !saving_ && !cart_.isEmpty(); }
  bool canClear() const { return !saving_; }
  void confirm();
  // Asks first; the queued notice stays.
  void clear();
  void newPurchase();
  // The phone steps: 0 receive, 1 review (only with lines in the cart).
  int step() const { return step_; }
  bool canReview() const { return !cart_.isEmpty(); }
  void setStep(int step);

  const QString& error() const { return error_; }
  const QString& queuedNotice() const { return queued_; }
  const QString& summary() const { return summary_; }
  const QString& confirmedReference() const { return confirmedReference_; }
  bool showsConfirmation() const { return !summary_.isEmpty(); }
  QString title() const { return showsConfirmation() ? kConfirmedTitle : kTitle; }
  QString confirmedPurchaseLocation() const;

 signals:
  void changed();
  void cartChanged();

 private:
  void update();
  void cartUpdate();
  void reserveDraftIds();
  // Back to "New batch" with its fields and the rate empty.
  void startNewBatch();
  // Takes a typed text unless its field is locked.
  void setText(QString& field, const QString& text, bool editable);
  void resetDraft();
  void confirmed(const CreatePurchaseCommand& command);
  void failed(const std::exception_ptr& failure);

  AppScope& scope_;
  QPointer<MedicineDraftGuard> guard_;
  SnapshotPtr snapshot_;
  std::shared_ptr<const PurchaseCatalogue> catalogue_;

  std::optional<QString> supplierId_;
  std::optional<QString> medicineId_;
  std::optional<QString> batchId_;
  QString batchNumber_;
  QString manufactured_;
  QString expiry_;
  QString quantity_ = QStringLiteral("1");
  PurchaseRateEntry rate_;
  QString paid_ = QStringLiteral("0.00");
  QList<PurchaseItem> cart_;

  std::optional<DraftIds> ids_;
  std::optional<CreatePurchaseCommand> prepared_;
  bool awaitingServer_ = false;
  bool saving_ = false;
  bool asking_ = false;
  int step_ = 0;
  QString error_;
  QString queued_;
  QString summary_;
  QString confirmedReference_;

  EditLine editLine_;
  RegisterSupplier registerSupplier_;
  ConfirmDiscard confirmDiscard_;
};

}  // namespace carvelo
