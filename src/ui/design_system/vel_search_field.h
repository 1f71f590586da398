#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>

class QLabel;

namespace carvelo {

// A one-line search box that reports the whole text after every edit.
class VelSearchField : public QLineEdit {
  Q_OBJECT

 public:
  VelSearchField(std::function<void(const QString&)> onChanged, bool autofocus, const QString& hintText,
                 QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kIconSpace = 28;

  bool autofocus_;
  QLabel* icon_;
  bool focused_ = false;
};

}  // namespace carvelo
