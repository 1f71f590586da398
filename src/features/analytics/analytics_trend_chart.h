#pragma once

#include "features/analytics/analytics_chart_card.h"
#include "features/analytics/analytics_chart_rules.h"
#include "features/analytics/analytics_chart_state.h"
#include "ui/design_system/chart_accessible.h"
#include "ui/design_system/presentation.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace carvelo {

class AnalyticsTrendPlot;
class LegendToggles;
struct PanelRules;

// The chart palette: dark blue, green, amber, blue, red, violet.
QColor analyticsPaletteColor(int position);

// Two chart cards in equal halves, side by side while each has room.
const PanelRules& analyticsHalves();

// The labels of a chart as the point selector lists them, each with a tool
// tip of itself.
class ChartLabelModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void setLabels(const QStringList& labels);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QStringList labels_;
};

// One named row of values, one per label of its chart.
struct AnalyticsSeries {
  QString name;
  QList<std::int64_t> values;
  std::optional<QColor> color;  // none: the palette entry of its position

  friend bool operator==(const AnalyticsSeries&, const AnalyticsSeries&) = default;
};

// A card with a bar or line chart of named series over labelled points: a
// legend that hides and shows series, the chart (scrolling sideways when
// there are many points), and a selector to read one point's exact values.
// It keeps only its view state; the page hands it fresh data.
class AnalyticsTrendChart : public AnalyticsChartCard {
  Q_OBJECT

 public:
  static inline const QString kNoPoint = QStringLiteral("No point selected");

  AnalyticsTrendChart(QString title, QStringList labels, QList<AnalyticsSeries> series, bool money, bool line,
                      QWidget* parent = nullptr);

  // New data keeps the hidden series; other labels drop the picked point.
  void setData(QStringList labels, QList<AnalyticsSeries> series);

  const QStringList& labels() const { return labels_; }
  const QList<AnalyticsSeries>& series() const { return series_; }
  bool money() const { return money_; }
  bool line() const { return line_; }
  const TrendChartState& state() const { return state_; }
  QColor colorOf(int seriesIndex) const;
  // Indexes of the series not hidden, in order.
  QList<int> shownSeries() const;
  TrendValueRange valueRange() const;
  TrendPlot plotState() const;
  TrendChartLayout chartLayout() const;

  void toggleSeries(const QString& name);
  void pick(std::optional<int> point);
  // One text per shown series for `point`, then for the picked point.
  QStringList pointTexts(int point) const;
  QStringList pickedTexts() const;

  LegendToggles* legend() const { return legend_; }
  QLabel* message() const { return message_; }
  AnalyticsTrendPlot* plot() const { return plot_; }
  QScrollArea* plotScroll() const { return scroll_; }
  // Null while there are no labels.
  QComboBox* inspector() const;
  QWidget* pickedBox() const { return picked_; }

 protected:
  void presentationChanged() override;

 private:
  void showState();
  void showInspector();
  void showPicked();
  void fitChart() override;

  QStringList labels_;
  QList<AnalyticsSeries> series_;
  bool money_;
  bool line_;
  TrendChartState state_;

  QVBoxLayout* layout_;
  LegendToggles* legend_;
  QLabel* message_;
  QScrollArea* scroll_;
  AnalyticsTrendPlot* plot_;
  QWidget* inspectorBox_;
  QComboBox* inspector_;
  ChartLabelModel* inspectorItems_;
  QWidget* picked_;
};

// The painted chart of an AnalyticsTrendChart: axes, bars or lines, the
// tool tip of the bar or points under the pointer. It is one element for
// screen readers whose value is the picked point, stepped with the arrows.
class AnalyticsTrendPlot : public PresentationAwareWidget, public ExplorableChart {
  Q_OBJECT

 public:
  explicit AnalyticsTrendPlot(AnalyticsTrendChart& chart, QWidget* parent = nullptr);

  QString accessibleLabel() const;
  QString accessibleValue() const;
  QString steppedValue(int d) const;
  void step(int d);

  QString chartLabel() const override { return accessibleLabel(); }
  QString chartHint() const override;
  QString chartValue() const override { return accessibleValue(); }
  QString steppedChartValue(int d) const override { return steppedValue(d); }
  void stepChart(int d) override { step(d); }
  bool chartFocused() const override { return hasFocus(); }
  // The texts of the tool tip under the pointer, if any.
  const QStringList& hoverTexts() const { return hover_; }
  TrendPlotGeometry geometry() const;

  // The tool tip and the point a tap at this position would pick.
  struct Hit {
    std::optional<int> point;
    QStringList texts;
    QPointF anchor;
  };
  Hit hitAt(const QPointF& position) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void paintAxes(class QPainter& painter, const TrendPlotGeometry& geometry) const;
  void paintBars(QPainter& painter, const TrendPlotGeometry& geometry) const;
  void paintLines(QPainter& painter, const TrendPlotGeometry& geometry) const;
  void paintLabels(QPainter& painter, const TrendPlotGeometry& geometry) const;
  void paintTooltip(QPainter& painter) const;
  std::optional<int> labelAt(const QPointF& position) const;

  AnalyticsTrendChart& chart_;
  QStringList hover_;
  QPointF anchor_;
};

}  // namespace carvelo
