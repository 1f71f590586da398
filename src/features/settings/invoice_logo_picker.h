#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace carvelo {

class LogoFileDialog;

// Chooses, shows and removes the clinic's invoice logo. It keeps no logo of
// its own: it shows the value its owner passes and reports changes.
class InvoiceLogoPicker : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kErrorPrefix = QStringLiteral("Logo was not selected: ");

  InvoiceLogoPicker(QString value, std::function<void(const QString&)> onChanged, bool enabled,
                    std::shared_ptr<LogoFileDialog> dialog, QWidget* parent = nullptr);

  void setValue(const QString& value);
  void setOwnerEnabled(bool enabled);

  const QString& value() const { return value_; }
  bool isBusy() const { return busy_; }
  const QString& errorText() const { return error_; }

  QPushButton* chooseButton() const { return choose_; }
  QPushButton* removeButton() const { return remove_; }
  QLabel* preview() const { return preview_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* errorLabel() const { return errorLabel_; }

  // Opens the dialog and turns the picked file into a logo.
  void pick();

 private:
  void refresh();

  QString value_;
  std::function<void(const QString&)> onChanged_;
  bool ownerEnabled_;
  std::shared_ptr<LogoFileDialog> dialog_;
  bool busy_ = false;
  QString error_;

  QLabel* preview_;
  QLabel* status_;
  QPushButton* choose_;
  QPushButton* remove_;
  QLabel* errorLabel_;
};

}  // namespace carvelo
