#pragma once

#include "app/business_draft_ids.h"
#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/ledger_records.h"
#include "features/business/cart_line_editor.h"
#include "features/business/sale_catalogue.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class AppScope;
class BusinessRepository;
class HostedConfirmations;

inline const QString kWalkInCustomer = QStringLiteral("Walk-in customer");
inline const QString kSaleEntryError =
    QStringLiteral("Select a medicine, positive whole quantity and valid NPR rate (up to two decimals).");
inline const QString kSaleStockError =
    QStringLiteral("Quantity exceeds the currently sellable stock. Expired stock cannot be sold.");
inline const QString kSaleDuplicateError =
    QStringLiteral("Medicine already in cart. Use Edit to change its quantity or rate.");
inline const QString kSaleDraftError = QStringLiteral(
    "Add items and customer display text. Discount must be 0\u2013100% and payment must be between zero and total.");
inline const QString kDraftSavedText = QStringLiteral("Draft saved on this device.");

// The flow of the sale screen: one draft at a time, from an empty cart to a
// confirmed sale. The draft's reference and key are reserved when the entry
// first shows and kept through reloads and retries, so a retried
// confirmation can never record the sale twice.
class SaleController : public QObject {
  Q_OBJECT

 public:
  using EditLine = std::function<QFuture<std::optional<CartAmounts>>(const CartLineRequest&)>;
  using RegisterCustomer = std::function<QFuture<std::optional<Party>>(const SnapshotPtr&)>;
  using ConfirmDiscard = std::function<QFuture<bool>()>;
  using ShowMessage = std::function<void(const QString&)>;

  explicit SaleController(AppScope& scope, QObject* parent = nullptr);
  ~SaleController() override;

  void setEditLine(EditLine edit) { editLine_ = std::move(edit); }
  void setRegisterCustomer(RegisterCustomer registerCustomer) { registerCustomer_ = std::move(registerCustomer); }
  void setConfirmDiscard(ConfirmDiscard confirm) { confirmDiscard_ = std::move(confirm); }
  void setShowMessage(ShowMessage show) { showMessage_ = std::move(show); }

  // A newly loaded snapshot; the draft stays as it is.
  void showSnapshot(const SnapshotPtr& snapshot);
  const SnapshotPtr& snapshot() const { return snapshot_; }
  const SaleCatalogue& catalogue() const { return *catalogue_; }
  // Sales are kept on this device as hosted drafts before confirming.
  bool hosted() const { return hostedDrafts_ != nullptr; }

  // Entry.
  const QString& customerText() const { return customerText_; }
  void setCustomerText(const QString& text);
  const std::optional<QString>& selectedCustomer() const { return customerId_; }
  // Nothing is the walk-in entry.
  void chooseCustomer(const std::optional<QString>& customerId);
  const QString& searchText() const { return search_; }
  void setSearchText(const QString& text);
  const std::optional<QString>& selectedMedicine() const { return medicineId_; }
  void chooseMedicine(const QString& medicineId);
  const QString& quantityText() const { return quantity_; }
  void setQuantityText(const QString& text);
  const QString& rateText() const { return rate_; }
  void setRateText(const QString& text);
  const QString& paidText() const { return paid_; }
  void setPaidText(const QString& text);
  const QString& discountText() const { return discount_; }
  void setDiscountText(const QString& text);
  // "Available: …" for the chosen medicine; empty without one.
  QString availabilityText() const;

  // The cart.
  const QList<SaleItem>& cart() const { return cart_; }
  QString medicineName(const QString& medicineId) const;
  void add();
  void editLine(int index);
  void removeLine(int index);
  void registerCustomer();

  // Totals, recomputed from the texts on every read.
  std::int64_t subtotal() const;
  std::optional<std::int64_t> basisPoints() const;
  std::optional<std::int64_t> discount() const;
  std::int64_t total() const;
  std::optional<std::int64_t> paid() const;
  QString outstandingText() const;
  QString paymentStatus() const;
  QString invoiceText() const;
  QString postingDateText() const;

  // The draft's state.
  bool isSaving() const { return saving_; }
  bool busy() const { return saving_ || prepared_.has_value(); }
  bool hasDraft() const;
  bool canConfirm() const { return !saving_ && !cart_.isEmpty(); }
  QString confirmLabel() const;
  const std::optional<DraftIds>& draftIds() const { return ids_; }
  const std::optional<CreateSaleCommand>& preparedCommand() const { return prepared_; }
  const QString& error() const { return error_; }
  const QString& queuedNotice() const { return queued_; }
  const QString& summary() const { return summary_; }
  const std::optional<QString>& confirmedSaleId() const { return confirmedSaleId_; }
  QString title() const;
  int mobileStep() const { return step_; }
  void setMobileStep(int step);

  // "Confirm sale" / "Retry confirmation", and "Save Draft" when hosted.
  void confirm(bool saveDraft = false);
  // "Clear / cancel draft": asks first.
  void clear();
  // A stored hosted draft opened to change it, under its own reference and key: saving it again replaces the
  // stored draft and confirming it records it once. Asks first when the form holds another draft.
  void openDraft(const CreateSaleCommand& draft);
  void newSale();
  // A sale of this screen confirmed outside the form (a stored draft
  // submitted): the server's refusal of an earlier sale, which has left the
  // form, no longer stands; a refusal of what the form holds does.
  void noteSaleConfirmed();

  // Where the screen's links go.
  static QString invoicePath(const QString& saleId);
  void go(const QString& location);

 signals:
  // Anything the screen shows besides the cart and the choices.
  void changed();
  void cartChanged();
  // The customer list, the medicine list or the search changed.
  void choicesChanged();

 private:
  void update();
  void reserveIfNeeded();
  void resetDraft();
  // Resets the draft and has the form show the new one.
  void startNewDraft();
  void showDraft(const CreateSaleCommand& draft);
  void showStartedDraft();
  CreateSaleCommand buildCommand() const;
  void finishConfirmed(const CreateSaleCommand& command, const SnapshotPtr& after);
  void fail(const std::exception_ptr& error);
  // Clears the queued notice once the server has answered its sale.
  void followQueuedSale();
  void runConfirm(BusinessRepository& repository, const CreateSaleCommand& command, bool saveDraft);

  AppScope& scope_;
  HostedConfirmations* hostedDrafts_;
  SnapshotPtr snapshot_;
  std::shared_ptr<const SaleCatalogue> catalogue_ = std::make_shared<const SaleCatalogue>();

  QString customerText_ = kWalkInCustomer;
  std::optional<QString> customerId_;
  QString search_;
  std::optional<QString> medicineId_;
  QString quantity_ = QStringLiteral("1");
  QString rate_;
  QString paid_ = QStringLiteral("0.00");
  QString discount_ = QStringLiteral("0.00");
  QList<SaleItem> cart_;

  std::optional<DraftIds> ids_;
  std::optional<CreateSaleCommand> prepared_;
  // A prepared command that only a "Save Draft" started is saved again on
  // retry, never confirmed.
  bool preparedForDraft_ = false;
  bool saving_ = false;
  QString error_;
  // The refusal shown of a sale that left the form with it.
  QString endedRefusal_;
  QString queued_;
  // The key of the sale the queued notice is about.
  std::optional<QString> queuedKey_;
  // The dashboard load the answer was last looked for after.
  std::optional<std::uint64_t> queuedSeenLoad_;
  QString summary_;
  std::optional<QString> confirmedSaleId_;
  int step_ = 0;

  EditLine editLine_;
  RegisterCustomer registerCustomer_;
  ConfirmDiscard confirmDiscard_;
  ShowMessage showMessage_;
};

}  // namespace carvelo
