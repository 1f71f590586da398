#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QListWidget;
class QPushButton;

namespace carvelo {

// The printer picker of direct printing: the installed printers by name,
// the default one chosen at first.
class PrinterPicker : public QDialog {
  Q_OBJECT

 public:
  PrinterPicker(const QStringList& printers, const QString& defaultPrinter, QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  QPushButton* printButton() const { return print_; }
  // The chosen printer; none while nothing is chosen.
  std::optional<QString> chosen() const;

 private:
  QListWidget* list_;
  QPushButton* print_;
};

}  // namespace carvelo
