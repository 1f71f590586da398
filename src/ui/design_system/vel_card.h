#pragma once

#include <QMargins>
#include <QWidget>

namespace carvelo {

// A white surface with the shared border and rounded corners around one
// child, inside the given padding. Resized (a table in it grown by a row),
// it repaints only its border band and what came into view, not every part
// it holds.
class VelCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCornerRadius = 12;
  static constexpr int kBorderWidth = 1;

  VelCard(QWidget* child, QMargins padding, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* child_;
};

// Paints the shared card box (background, border and the soft shadow drawn
// inside the box's lowest pixel row) over `rect`, as much of it as a paint of
// `exposed` shows.
void paintCardBox(QWidget* widget, const QRect& rect, int cornerRadius, const QRect& exposed);

}  // namespace carvelo
