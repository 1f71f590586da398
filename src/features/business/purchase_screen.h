/*
 * Declares the purchase page, a widget that holds pointers to its controls and leaves the draft
 * itself to the controller. The build methods create the controls during construction; after that
 * sync(), syncChoices() and rebuildCart() bring them up to date. The public accessors hand out the
 * live controls without passing on ownership.
 */
#pragma once

#include "features/business/trade_page_parts.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace carvelo {

class AppScope;
class BusinessWorkspace;
class PurchaseCatalogue;
class PurchaseController;
class VelDateField;
class VelTable;

// The page at "/purchases": thin widgets over PurchaseController, the entry
// and summary panels side by side on the desktop, in two steps on a phone.
class PurchaseScreen : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kSubtitle = QStringLiteral("Add stock received from a supplier or bought for cash.");

  explicit PurchaseScreen(AppScope& scope, QWidget* parent = nullptr);

  PurchaseController* controller() const { return controller_; }
  BusinessWorkspace* workspace() const { return workspace_; }
  QComboBox* supplierChoice() const { return supplier_; }
  QComboBox* medicineChoice() const { return medicine_; }
  QComboBox* batchChoice() const { return batch_; }
  QComboBox* currencyChoice() const { return currency_; }
  QLineEdit* batchNumberField() const { return batchNumber_; }
  VelDateField* manufacturedField() const { return manufactured_; }
  VelDateField* expiryField() const { return expiry_; }
  QLineEdit* quantityField() const { return quantity_; }
  QLineEdit* rateField() const { return rate_; }
  QLineEdit* paidField() const { return paid_; }
  QLabel* conversionLine() const { return conversion_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* clearButton() const { return clear_; }
  // The phone's step-0 actions and chips; null on the desktop.
  QPushButton* reviewButton() const { return review_; }
  QPushButton* cancelDraftButton() const { return cancelDraft_; }
  StepChips* stepChips() const { return chips_; }
  // Each cart rebuild puts a new table in place, so fetch this again after a change instead of
  // keeping the pointer.
  VelTable* cartTable() const { return table_; }
  QWidget* entryPanel() const { return entryPanel_; }
  QWidget* summaryPanel() const { return summaryPanel_; }

 private:
  QWidget* buildDraftView();
  QWidget* buildEntryPanel();
  QWidget* buildSummaryPanel();
  QWidget* buildConfirmedView();
  void installDialogs();
  void sync();
  void syncChoices();
  void rebuildCart();
  void go(const QString& location);

  AppScope& scope_;
  // Read once at construction. The phone-only widgets exist or not according to it, so it cannot
  // change later.
  const bool mobile_;
  // A QObject child of this screen, which deletes it.
  PurchaseController* controller_;
  // Null until the end of the constructor, after the first sync() has run.
  BusinessWorkspace* workspace_ = nullptr;
  QLabel* summaryText_ = nullptr;
  TradeFlowViews flow_;
  StepChips* chips_ = nullptr;
  QWidget* entryPanel_ = nullptr;
  QWidget* summaryPanel_ = nullptr;

  QComboBox* supplier_ = nullptr;
  QLabel* supplierHint_ = nullptr;
  QPushButton* registerSupplier_ = nullptr;
  QComboBox* medicine_ = nullptr;
  QComboBox* batch_ = nullptr;
  QLineEdit* batchNumber_ = nullptr;
  VelDateField* manufactured_ = nullptr;
  VelDateField* expiry_ = nullptr;
  QLineEdit* quantity_ = nullptr;
  QLabel* rateLabel_ = nullptr;
  QLineEdit* rate_ = nullptr;
  QComboBox* currency_ = nullptr;
  QToolButton* reverse_ = nullptr;
  QLabel* conversion_ = nullptr;
  QPushButton* add_ = nullptr;
  // Holds the current table_ and nothing else.
  QVBoxLayout* cartHolder_ = nullptr;
  VelTable* table_ = nullptr;
  // The edit and remove buttons of table_, two per cart line in line order. The table's widgets
  // own them, so the list is emptied and refilled with every rebuild.
  QList<QAbstractButton*> lineButtons_;

  QLabel* reference_ = nullptr;
  QLabel* postingDate_ = nullptr;
  QLabel* lines_ = nullptr;
  QLabel* total_ = nullptr;
  QLineEdit* paid_ = nullptr;
  QLabel* outstanding_ = nullptr;

  // Present on both layouts, whereas reviewActions_ is built for phones only.
  QWidget* finalActions_ = nullptr;
  QWidget* reviewActions_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* review_ = nullptr;
  QPushButton* cancelDraft_ = nullptr;

  // What the choices were last filled from: they are refilled only when
  // the snapshot (or, for batches, the medicine) changes.
  std::shared_ptr<const PurchaseCatalogue> filledFrom_;
  // Kept apart from filledFrom_, because this one also follows the catalogue to null, while
  // filledFrom_ keeps the last real catalogue.
  std::shared_ptr<const PurchaseCatalogue> batchesFilledFrom_;
  std::optional<QString> batchesFilledFor_;
};

}  // namespace carvelo
