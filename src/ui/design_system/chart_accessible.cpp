/*
 * Connects painted charts to screen readers and gives them common keyboard handling and a common
 * focus outline. Once the factory is installed, Qt asks it for an interface when a widget needs
 * one, and a widget that is also an `ExplorableChart` gets a `ChartAccessible`. That object keeps
 * no chart state: it forwards each question and action to the chart.
 */
#include "ui/design_system/chart_accessible.h"

#include "ui/design_system/colors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QWidget>

namespace carvelo {
namespace {

class ChartAccessible : public QAccessibleWidget {
 public:
  ChartAccessible(QWidget* widget, ExplorableChart& chart)
      : QAccessibleWidget(widget, QAccessible::Chart), chart_(chart) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        return chart_.chartLabel();
      case QAccessible::Description:
        return chart_.chartHint();
      case QAccessible::Value:
        return chart_.chartValue();
      default:
        return QAccessibleWidget::text(t);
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
  // The description of an action is the value it would lead to, so a reader can announce the next
  // point before stepping.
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
  // `ExplorableChart` is not related to `QWidget`, so only a run-time cast can find it beside the
  // widget base. Null leaves the widget to Qt's other factories.
  if (auto* chart = dynamic_cast<ExplorableChart*>(widget)) return new ChartAccessible(widget, *chart);
  return nullptr;
}

}  // namespace

void installChartAccessibility() {
  // The static initialiser runs once, so each chart's constructor can call this without
  // registering the factory twice.
  static const bool installed = [] {
    QAccessible::installFactory(&chartFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

// Keys it knows return true even when an empty chart gives them nothing to select, so they do not
// travel on to a parent widget.
bool chartKeyPressed(int key, std::optional<int> selected, int count, const std::function<void(int)>& step,
                     const std::function<void(std::optional<int>)>& select) {
  switch (key) {
    case Qt::Key_Right:
      step(1);
      break;
    case Qt::Key_Left:
      step(-1);
      break;
    case Qt::Key_Home:
      if (count > 0) select(0);
      break;
    case Qt::Key_End:
      if (count > 0) select(count - 1);
      break;
    case Qt::Key_Escape:
      select(std::nullopt);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // With a selection already made this selects the same point again.
      if (count > 0) select(selected ? selected : std::optional<int>(0));
      break;
    default:
      return false;
  }
  return true;
}

void paintChartFocus(QPainter& painter, const QRect& rect) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgba(colors::secondary), 2));
  // Half of the 2px pen falls outside the path, so insetting by 1 keeps the outline within `rect`.
  painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 4, 4);
}

}  // namespace carvelo
