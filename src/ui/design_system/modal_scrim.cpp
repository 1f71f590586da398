/*
 * Covers a window with a translucent layer and paints a soft shadow where the pop-up stands. The
 * scrim is a child of the window and filters the events of both widgets, so it resizes with the
 * window, repaints when either moves, and hides and shows with the pop-up. It deletes itself once
 * the pop-up is destroyed.
 */
#include "ui/design_system/modal_scrim.h"

#include "ui/design_system/colors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace carvelo {
namespace {

constexpr int kScrimAlpha = 90;
constexpr int kShadowSpread = 18;
constexpr qreal kRadius = 12;

}  // namespace

ModalScrim* ModalScrim::cover(QWidget* window, QWidget* popup) {
  if (!window || !popup) return nullptr;
  auto* scrim = new ModalScrim(window, popup);
  scrim->show();
  scrim->raise();
  return scrim;
}

ModalScrim::ModalScrim(QWidget* window, QWidget* popup) : QWidget(window), popup_(popup) {
  setObjectName(QStringLiteral("modal-scrim"));
  // The scrim only paints; mouse events pass to the widgets below it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(window->rect());
  window->installEventFilter(this);
  popup->installEventFilter(this);
  connect(popup, &QObject::destroyed, this, &QObject::deleteLater);
}

QRect ModalScrim::popupRect() const {
  if (!popup_) return {};
  // A child pop-up's position is relative to its parent, while that of a top-level one is on the
  // screen, so each needs its own mapping. The parent must be an ancestor of the scrim for
  // mapFrom.
  if (!popup_->isWindow()) return QRect(mapFrom(popup_->parentWidget(), popup_->pos()), popup_->size());
  return QRect(mapFromGlobal(popup_->pos()), popup_->size());
}

bool ModalScrim::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
      if (watched == parent()) setGeometry(parentWidget()->rect());
      update();
      break;
    case QEvent::Hide:
      if (watched == popup_) hide();
      break;
    case QEvent::Show:
      if (watched == popup_) show();
      break;
    default:
      break;
  }
  return false;
}

void ModalScrim::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor dim = QColor::fromRgba(colors::ink);
  dim.setAlpha(kScrimAlpha);
  painter.fillRect(rect(), dim);
  const QRect box = popupRect();
  if (box.isEmpty()) return;
  // A soft edge: rings of falling strength, a little lower than the box.
  painter.setPen(Qt::NoPen);
  for (int ring = kShadowSpread; ring > 0; ring -= 2) {
    QColor shade = QColor::fromRgba(colors::ink);
    // The outermost ring of 18 gets alpha 1 and the innermost of 2 gets 9. The filled rings
    // overlap, so the shade adds up towards the box.
    shade.setAlpha(10 - ring * 9 / kShadowSpread);
    QPainterPath path;
    path.addRoundedRect(QRectF(box).adjusted(-ring, -ring + 4, ring, ring + 4), kRadius + ring, kRadius + ring);
    painter.fillPath(path, shade);
  }
}

}  // namespace carvelo
