#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace carvelo {

class PagedTable;
class OperationsController;
class ReminderList;
class VelSearchField;

// The reminders mode's card: the three filters, then the reminders with a
// status drop-down in each row of the shown page.
class RemindersView : public QWidget {
  Q_OBJECT

 public:
  RemindersView(OperationsController& screen, QWidget* parent = nullptr);

  ReminderList& list() const { return *list_; }
  PagedTable* table() const { return table_; }

 private:
  QWidget* statusChoice(int row, int column);
  void refresh();

  OperationsController& screen_;
  ReminderList* list_;
  QCheckBox* dueOnly_ = nullptr;
  VelSearchField* search_ = nullptr;
  QComboBox* filter_ = nullptr;
  PagedTable* table_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* message_ = nullptr;
  // The drop-downs of the shown page only.
  QList<QPointer<QComboBox>> statusChoices_;
};

}  // namespace carvelo
