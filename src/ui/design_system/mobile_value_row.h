#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace carvelo {

// A label in the left half and its value right-aligned in the right half.
class MobileValueRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 12;

  MobileValueRow(const QString& label, const QString& value, bool emphasised = false, QWidget* parent = nullptr);

  QLabel* labelText() const { return label_; }
  QLabel* valueText() const { return value_; }

 private:
  QLabel* label_;
  QLabel* value_;
};

}  // namespace carvelo
