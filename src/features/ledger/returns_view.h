/*
 * Declares a widget that keeps no return data itself: it holds pointers to its controls, and
 * refresh() fills them from the form and the controller.
 */
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace carvelo {

class PagedTable;
class OperationsController;
class ReturnForm;
class VelSearchField;

// The returns mode's two cards: the return form and the return history.
class ReturnsView : public QWidget {
  Q_OBJECT

 public:
  ReturnsView(OperationsController& screen, QWidget* parent = nullptr);

 private:
  QWidget* buildForm();
  QWidget* buildHistory();
  void refresh();

  // Held by reference and read on each refresh(), so the controller must live as long as the view
  // is in use.
  OperationsController& screen_;
  QWidget* formCard_ = nullptr;
  // Whether the last refresh() found the screen busy, which lets the next one notice that a save
  // has ended.
  bool wasBusy_ = false;
  ReturnForm* form_;
  QPushButton* customer_ = nullptr;
  QPushButton* supplier_ = nullptr;
  VelSearchField* lineSearch_ = nullptr;
  QComboBox* line_ = nullptr;
  QLabel* remaining_ = nullptr;
  QPushButton* fill_ = nullptr;
  QLineEdit* quantity_ = nullptr;
  QLineEdit* reason_ = nullptr;
  QCheckBox* restock_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* review_ = nullptr;
  QLabel* noHistory_ = nullptr;
  PagedTable* history_ = nullptr;
};

}  // namespace carvelo
