#pragma once

#include <QPointer>
#include <QWidget>

namespace carvelo {

// Dims a window while a pop-up stands over it and draws the pop-up's shadow
// on the dimmed page, so a frameless pop-up reads as a dialog even without a
// compositor. It follows the window's size and the pop-up's place, and goes
// away with the pop-up.
class ModalScrim : public QWidget {
 public:
  static ModalScrim* cover(QWidget* window, QWidget* popup);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ModalScrim(QWidget* window, QWidget* popup);
  QRect popupRect() const;

  QPointer<QWidget> popup_;
};

}  // namespace carvelo
