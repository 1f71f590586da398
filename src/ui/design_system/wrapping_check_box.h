#pragma once

#include <QCheckBox>

namespace carvelo {

// A check box whose text wraps onto further lines rather than widening the
// page it stands on; the whole of it, box and text, toggles it.
class WrappingCheckBox : public QCheckBox {
 public:
  explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

  // Where the text starts: after the box and its gap. A line that belongs
  // to the box's text lines up here.
  int textLeft() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& at) const override { return rect().contains(at); }

 private:
  QRect textRect(int width) const;
};

}  // namespace carvelo
