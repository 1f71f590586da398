#pragma once

#include <QLabel>

class QTimer;

namespace carvelo {

// A short message at the bottom of a window that goes by itself: one per
// window, a new one takes the place of the last.
class SnackBar : public QLabel {
 public:
  static constexpr int kShowMilliseconds = 4000;

  // Shows `text` over the window of `context`; returns the bar shown.
  static SnackBar* show(QWidget* context, const QString& text, int milliseconds = kShowMilliseconds);

  QTimer* hideTimer() const { return timer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit SnackBar(QWidget* window);
  void place();

  QTimer* timer_;
};

}  // namespace carvelo
