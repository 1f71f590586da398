/*
 * Lets widgets take the mobile flag and text scale from their surroundings. Both are looked up by
 * walking the parent chain, and a change is pushed down as a custom event to the aware widgets
 * below. Each of those keeps the values it last read and reacts only when they differ.
 */
#include "ui/design_system/presentation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariant>

namespace carvelo {
namespace {

constexpr const char* kTextScaleProperty = "carveloTextScale";

}  // namespace

CarveloPresentation::CarveloPresentation(bool mobile, QWidget* parent) : QWidget(parent), mobile_(mobile) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void CarveloPresentation::setMobile(bool mobile) {
  if (mobile == mobile_) return;
  mobile_ = mobile;
  // The widgets below have already refreshed when listeners of mobileChanged run.
  notifyPresentationChange(this);
  emit mobileChanged(mobile);
}

void CarveloPresentation::setChild(QWidget* child) {
  if (child == child_) return;
  if (child_) {
    layout()->removeWidget(child_);
    child_->deleteLater();
  }
  child_ = child;
  if (child_) {
    layout()->addWidget(child_);
    // A child built elsewhere may have read other values, so it is told to look again under this
    // parent.
    notifyPresentationChange(this);
  }
}

bool CarveloPresentation::mobileOf(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (const auto* marker = qobject_cast<const CarveloPresentation*>(widget)) return marker->mobile();
  }
  return false;
}

// The nearest scale replaces those further up and is not multiplied with them: 1.5 on a panel
// inside a window at 1.25 gives 1.5.
double DesktopLayout::textScale(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    const QVariant value = widget->property(kTextScaleProperty);
    if (value.isValid()) return value.toDouble();
  }
  return 1.0;
}

void DesktopLayout::setTextScale(QWidget* scope, double scale) {
  scope->setProperty(kTextScaleProperty, scale);
  notifyPresentationChange(scope);
}

QEvent::Type presentationChangeEvent() {
  // Registered once, on the first call, so senders and receivers compare the same number.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void notifyPresentationChange(QWidget* root) {
  // A widget may replace parts of itself while it hears of the change, so
  // the ones deleted meanwhile are skipped.
  QList<QPointer<PresentationAwareWidget>> widgets;
  // findChildren leaves out `root` itself; a moved widget refreshes on its own before it notifies
  // those below.
  for (PresentationAwareWidget* widget : root->findChildren<PresentationAwareWidget*>()) widgets.append(widget);
  for (const auto& widget : widgets) {
    if (!widget) continue;
    QEvent event(presentationChangeEvent());
    // sendEvent delivers before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(widget, &event);
  }
}

PresentationAwareWidget::PresentationAwareWidget(QWidget* parent) : QWidget(parent) {
  mobile_ = CarveloPresentation::mobileOf(parent);
  textScale_ = DesktopLayout::textScale(parent);
}

bool PresentationAwareWidget::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::ParentChange || type == QEvent::Show || type == presentationChangeEvent()) {
    refreshPresentation();
  }
  // Widgets below a moved one hear nothing of the move themselves.
  if (type == QEvent::ParentChange) notifyPresentationChange(this);
  return QWidget::event(event);
}

void PresentationAwareWidget::refreshPresentation() {
  const bool mobile = CarveloPresentation::mobileOf(this);
  const double scale = DesktopLayout::textScale(this);
  // Until the first refresh, matching values do not stop the call: the constructor read them
  // without running presentationChanged.
  if (read_ && mobile == mobile_ && scale == textScale_) return;
  read_ = true;
  // Stored first, so presentationChanged already works with the new values.
  mobile_ = mobile;
  textScale_ = scale;
  presentationChanged();
}

}  // namespace carvelo
