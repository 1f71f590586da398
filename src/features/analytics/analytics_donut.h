#pragma once

#include "features/analytics/analytics_chart_card.h"
#include "features/analytics/analytics_chart_rules.h"
#include "features/analytics/analytics_chart_state.h"
#include "ui/design_system/chart_accessible.h"
#include "ui/design_system/presentation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QLabel;

namespace carvelo {

class AnalyticsDonutRing;
class LegendToggles;

// A card with a ring chart of unit counts: the ring of the shown items with
// their total in the centre, a legend that hides and shows items, and the
// line of the picked item. It keeps only its view state.
class AnalyticsDonut : public AnalyticsChartCard {
  Q_OBJECT

 public:
  static inline const QString kEmptyText = QStringLiteral("No units to display.");
  static inline const QString kMeasureText = QStringLiteral("One measure: units. Toggle legend items to compare.");
  static inline const QString kNoItem = QStringLiteral("No item selected");

  AnalyticsDonut(QString title, QStringList labels, QList<std::int64_t> values, QWidget* parent = nullptr);

  // Other labels start the chart afresh; the same labels keep its state.
  void setData(QStringList labels, QList<std::int64_t> values);

  const QStringList& labels() const { return labels_; }
  const QList<std::int64_t>& values() const { return values_; }
  const DonutState& state() const { return state_; }
  // Indexes of the items the ring shows.
  QList<int> shownItems() const;
  std::int64_t total() const;
  DonutGeometry geometry() const;

  void toggleItem(int index);
  void touch(std::optional<int> item, bool tapEnded);
  // The item a step would pick among the shown ones; none without them.
  std::optional<int> steppedItem(int d) const;
  // Steps the picked item through the shown ones.
  void step(int d);
  // "Later: 40 units (hidden)"; empty while nothing is picked.
  QString pickedText() const;
  QString touchedText() const;

  LegendToggles* legend() const { return legend_; }
  AnalyticsDonutRing* ring() const { return ring_; }
  QLabel* pickedLabel() const { return picked_; }

 private:
  void showState();
  void fitChart() override;

  QStringList labels_;
  QList<std::int64_t> values_;
  DonutState state_;
  LegendToggles* legend_;
  AnalyticsDonutRing* ring_;
  QLabel* picked_;
};

// The painted ring. One element for screen readers whose value is the
// picked item, stepped with the arrows.
class AnalyticsDonutRing : public PresentationAwareWidget, public ExplorableChart {
  Q_OBJECT

 public:
  explicit AnalyticsDonutRing(AnalyticsDonut& donut, QWidget* parent = nullptr);

  QString accessibleLabel() const;
  QString accessibleValue() const;

  QString chartLabel() const override { return accessibleLabel(); }
  QString chartHint() const override;
  QString chartValue() const override { return accessibleValue(); }
  QString steppedChartValue(int d) const override;
  void stepChart(int d) override { donut_.step(d); }
  bool chartFocused() const override { return hasFocus(); }
  // The item under a position, as an index of all items.
  std::optional<int> itemAt(const QPointF& position) const;
  QPointF centre() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  AnalyticsDonut& donut_;
};

}  // namespace carvelo
