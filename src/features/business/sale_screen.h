/*
 * Lays out the state of a sale page as a widget: pointers to its inputs, labels and buttons,
 * beside a controller that outside code can reach through an accessor. The private build methods
 * return widgets, and the show methods take no arguments, so they work from what the members hold.
 * Most pointers start null and can be used only once their widget has been built.
 */
#pragma once

#include "features/business/trade_page_parts.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace carvelo {

class AppScope;
class BusinessWorkspace;
class HostedConfirmationsPanel;
class SaleController;
class SaleCustomerChoices;
class SaleMedicineChoices;

// The page at "/sales": thin widgets over a SaleController.
class SaleScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SaleScreen(AppScope& scope, QWidget* parent = nullptr);

  // Dereferences without a check, so the constructor must have set the pointer first.
  SaleController& controller() const { return *controller_; }

 private:
  QWidget* buildEntry();
  QWidget* buildItemsCard();
  QWidget* buildSummaryCard();
  QWidget* buildConfirmed();
  void showChoices();
  void showCart();
  void showState();

  // Held by reference, so the scope must outlive the screen.
  AppScope& scope_;
  SaleController* controller_;
  HostedConfirmationsPanel* confirmations_ = nullptr;
  BusinessWorkspace* workspace_ = nullptr;
  SaleCustomerChoices* customers_;
  SaleMedicineChoices* medicines_;
  bool mobile_ = false;

  // Its pointers start null, and its show() dereferences the views and notices unchecked, so they
  // must be set and withNotices() called first.
  TradeFlowViews flow_;
  StepChips* chips_ = nullptr;
  QWidget* itemsCard_ = nullptr;
  QWidget* summaryCard_ = nullptr;

  QComboBox* customerChoice_ = nullptr;
  QLineEdit* customerText_ = nullptr;
  QPushButton* registerCustomer_ = nullptr;
  QLineEdit* search_ = nullptr;
  QComboBox* medicineChoice_ = nullptr;
  QLabel* availability_ = nullptr;
  QLineEdit* quantity_ = nullptr;
  QLineEdit* rate_ = nullptr;
  QPushButton* add_ = nullptr;
  QVBoxLayout* cartBox_ = nullptr;
  QWidget* cart_ = nullptr;
  QList<QAbstractButton*> cartActions_;

  QLabel* invoice_ = nullptr;
  QLabel* postingDate_ = nullptr;
  QLabel* items_ = nullptr;
  QLabel* subtotal_ = nullptr;
  QLineEdit* discount_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* words_ = nullptr;
  QLineEdit* paid_ = nullptr;
  QLabel* outstanding_ = nullptr;
  QLabel* status_ = nullptr;

  QPushButton* confirm_ = nullptr;
  QPushButton* saveDraft_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* review_ = nullptr;
  QPushButton* cancel_ = nullptr;

  QLabel* summary_ = nullptr;
  QPushButton* openInvoice_ = nullptr;
};

}  // namespace carvelo
