/*
 * A modal list of printer names that starts on the default one. Print or a double click accepts,
 * and chosen() then reads the current row, so the dialog keeps no separate copy of the choice.
 */
#include "features/shared/printer_picker.h"

#include "ui/design_system/button_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

PrinterPicker::PrinterPicker(const QStringList& printers, const QString& defaultPrinter, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("printer-picker"));
  setWindowTitle(QStringLiteral("Select printer"));
  setMinimumWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addWidget(new QLabel(QStringLiteral("Print the document on")));

  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("printer-list"));
  list_->addItems(printers);
  // indexOf() gives -1 for a default that is not listed, and the first row is taken instead. With
  // printers A, B, C and default B, row 1 is selected.
  const int chosen = printers.indexOf(defaultPrinter);
  list_->setCurrentRow(chosen >= 0 ? chosen : 0);
  column->addWidget(list_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  setButtonKind(cancel, ButtonKind::text);
  print_ = new QPushButton(QStringLiteral("Print"));
  print_->setObjectName(QStringLiteral("printer-picker-print"));
  setButtonKind(print_, ButtonKind::filled);
  // Enter prints on the preselected printer.
  print_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(print_);
  column->addLayout(buttons);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(print_, &QPushButton::clicked, this, &QDialog::accept);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  // Print is available only while a row is current, so accepting with the button has a printer to
  // return.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { print_->setEnabled(row >= 0); });
  // The selection above was made before the signal was connected, so the first state is set by
  // hand. An empty list has row -1 and leaves Print disabled.
  print_->setEnabled(list_->currentRow() >= 0);
}

// Without a current item there is no value, which callers must handle even after an accepted
// dialog.
std::optional<QString> PrinterPicker::chosen() const {
  if (const QListWidgetItem* item = list_->currentItem()) return item->text();
  return std::nullopt;
}

}  // namespace carvelo
