#include "ui/design_system/chart_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace carvelo {
namespace {

class ChartAccessible : public QAccessibleWidget {
 public:
  ChartAccessible(QWidget* widget, ExplorableChart& chart) : QAccessibleWidget(widget, QAccessible::Chart), chart_(chart) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: return chart_.chartLabel();
      case QAccessible::Description: return chart_.chartHint();
      case QAccessible::Value: return chart_.chartValue();
      default: return QAccessibleWidget::text(t);
    }
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    s.focused = chart_.chartFocused();
    return s;
  }
  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  QString localizedActionDescription(const QString& name) const override {
    if (name == increaseAction()) return chart_.steppedChartValue(1);
    if (name == decreaseAction()) return chart_.steppedChartValue(-1);
    return QString();
  }
  void doAction(const QString& name) override {
    if (name == increaseAction()) chart_.stepChart(1);
    if (name == decreaseAction()) chart_.stepChart(-1);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  ExplorableChart& chart_;
};

QAccessibleInterface* chartFactory(const QString& className, QObject* object) {
  // Answered once, for the most derived class of the widget.
  if (!object || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className())) {
    return nullptr;
  }
  auto* widget = static_cast<QWidget*>(object);
  if (auto* chart = dynamic_cast<ExplorableChart*>(widget)) return new ChartAccessible(widget, *chart);
  return nullptr;
}

}  // namespace

void installChartAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&chartFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace carvelo
