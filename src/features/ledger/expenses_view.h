#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace carvelo {

class ExpenseForm;
class PagedTable;
class OperationsController;
class VelDateField;

// The expenses mode's two cards: the expense form and the expense history
// with its reversals.
class ExpensesView : public QWidget {
  Q_OBJECT

 public:
  ExpensesView(OperationsController& screen, QWidget* parent = nullptr);

  VelDateField* dateField() const { return date_; }

 private:
  QWidget* buildForm();
  QWidget* buildHistory();
  QWidget* reverseButton(int row, int column);
  void followBusinessDay();
  void refresh();

  OperationsController& screen_;
  QWidget* formCard_ = nullptr;
  bool wasBusy_ = false;
  ExpenseForm* form_;
  QComboBox* category_ = nullptr;
  QLineEdit* amount_ = nullptr;
  VelDateField* date_ = nullptr;
  QLineEdit* description_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* record_ = nullptr;
  PagedTable* history_ = nullptr;
  // The reverse buttons of the shown page only.
  QList<QPointer<QPushButton>> reverseButtons_;
};

}  // namespace carvelo
