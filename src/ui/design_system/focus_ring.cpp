#include "ui/design_system/focus_ring.h"

#include "ui/design_system/application_filter.h"
#include "ui/design_system/colors.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

namespace carvelo {
namespace {

const QString kName = QStringLiteral("carvelo-focus-ring");

bool drawsOwnFocus(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget);
}

bool onDarkSurface(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant light = w->property(kLightFocusRingProperty);
    if (light.isValid()) return light.toBool();
  }
  return false;
}

// A scroll area brings a control into view only when Tab moves within it;
// Tab from outside, or out of a scroll area nested inside, would leave the
// control scrolled away. Innermost first, so each outer one sees it placed.
void bringIntoView(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(up);
    if (area && area->widget() && area->widget()->isAncestorOf(widget)) area->ensureWidgetVisible(widget);
  }
}

class RingFrame : public QFocusFrame {
 public:
  using QFocusFrame::QFocusFrame;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!widget()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = onDarkSurface(widget()) ? QColor(Qt::white) : QColor::fromRgba(colors::secondary);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }
};

FocusRing* installed() { return qApp ? qApp->findChild<FocusRing*>(kName, Qt::FindDirectChildrenOnly) : nullptr; }

}  // namespace

void FocusRing::install() {
  installApplicationFilter(kName, [](QObject* app) { return new FocusRing(app); });
}

QWidget* FocusRing::ringed() {
  FocusRing* ring = installed();
  return ring && ring->frame_ && ring->frame_->isVisible() ? ring->frame_->widget() : nullptr;
}

void FocusRing::ring(QWidget* widget) {
  if (!widget) {
    if (frame_) frame_->setWidget(nullptr);
    return;
  }
  if (!frame_) {
    frame_ = new RingFrame(widget);
    frame_->setObjectName(kName);
  }
  frame_->setWidget(widget);
  frame_->update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    const bool byKeyboard =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (byKeyboard) bringIntoView(widget);
    ring(byKeyboard && !drawsOwnFocus(widget) && widget->focusProxy() == nullptr ? widget : nullptr);
  } else if (event->type() == QEvent::FocusOut && frame_ && watched == frame_->widget()) {
    ring(nullptr);
  } else if (event->type() == QEvent::MouseButtonPress && frame_ && frame_->widget()) {
    // A click on a control that takes no focus leaves the focus where it
    // was, but the user is on the mouse now.
    ring(nullptr);
  }
  return false;
}

}  // namespace carvelo
