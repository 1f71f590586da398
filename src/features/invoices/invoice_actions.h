#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace carvelo {

class InvoicesController;

// The four actions on an invoice with the running bar and the outcome of
// the last one under them; all follow the controller's busy flag.
class InvoiceActions : public QWidget {
  Q_OBJECT

 public:
  // On a phone the actions stand two by two; `messageGap` is the space
  // above the message.
  InvoiceActions(InvoicesController& controller, bool mobile, int messageGap, QWidget* parent = nullptr);

  QPushButton* previewButton() const { return preview_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* printButton() const { return print_; }
  QProgressBar* progress() const { return progress_; }
  QLabel* message() const { return message_; }

  // Shows the controller's busy flag and message.
  void refresh();

 private:
  InvoicesController& controller_;
  QPushButton* preview_;
  QPushButton* save_;
  QPushButton* print_;
  QPushButton* printPicked_;
  QProgressBar* progress_;
  QWidget* messageGap_;
  QLabel* message_;
};

}  // namespace carvelo
