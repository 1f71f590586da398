/*
 * Shows a message near the bottom of a window and removes it by a timer. The static show finds the
 * window, deletes the bar already there, builds and places a new one and starts the timer, whose
 * timeout deletes the bar. An event filter on the window places the bar again when the window is
 * resized.
 */
#include "ui/design_system/snack_bar.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/typography.h"

#include <QAccessible>
#include <QEvent>
#include <QTimer>

namespace carvelo {
namespace {

const QString kSnackBarName = QStringLiteral("snack-bar");
constexpr int kBottomGap = 24;
constexpr int kMaximumWidth = 560;

}  // namespace

SnackBar::SnackBar(QWidget* window) : QLabel(window), timer_(new QTimer(this)) {
  setObjectName(kSnackBarName);
  setWordWrap(true);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  TextStyle style = textStyle(TextRole::bodyMedium);
  style.color = Qt::white;
  applyTextStyle(this, style);
  setStyleSheet(QStringLiteral("QLabel#snack-bar { background: %1; border-radius: 8px; padding: 12px 16px; }")
                    .arg(QColor::fromRgba(colors::ink).name()));
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &QObject::deleteLater);
  window->installEventFilter(this);
}

SnackBar* SnackBar::show(QWidget* context, const QString& text, int milliseconds) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  // Deleted at once, together with its timer, so a pointer returned by an earlier call must not be
  // used after this.
  if (auto* shown = window->findChild<SnackBar*>(kSnackBarName, Qt::FindDirectChildrenOnly)) delete shown;
  auto* bar = new SnackBar(window);
  bar->setText(text);
  bar->setAccessibleName(text);
  bar->place();
  // The class's own static show hides the inherited one, hence the qualified call.
  bar->QLabel::show();
  bar->raise();
  bar->timer_->start(milliseconds);
  QAccessibleEvent announcement(bar, QAccessible::Alert);
  QAccessible::updateAccessibility(&announcement);
  return bar;
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) place();
  return false;
}

void SnackBar::place() {
  const QWidget* window = parentWidget();
  // A window 1000 wide gives 560, one 400 wide gives 352. The width is fixed before adjustSize
  // because the wrapped text's height, which the move needs, depends on it.
  const int width = std::min(kMaximumWidth, window->width() - 2 * kBottomGap);
  setFixedWidth(std::max(width, 0));
  adjustSize();
  move((window->width() - this->width()) / 2, window->height() - height() - kBottomGap);
}

}  // namespace carvelo
