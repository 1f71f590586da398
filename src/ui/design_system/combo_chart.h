/*
 * Holds a list of points and an optional selected index, and leaves scale, layout, hit testing and
 * step arithmetic to combo_chart_model.h. stepForward() and stepBack() ask comboChartStep() for
 * the next index and hand it to select(). The ExplorableChart overrides forward to those same
 * steps and to the widget's own texts, so a screen reader and the widget share one selection.
 */
#pragma once

#include "ui/design_system/chart_accessible.h"
#include "ui/design_system/combo_chart_model.h"
#include "ui/design_system/presentation.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace carvelo {

// Money per bucket: bars and a line on one round-numbered value axis,
// explorable by pointer, keyboard and screen reader.
class ComboChart : public PresentationAwareWidget, public ExplorableChart {
  Q_OBJECT

 public:
  static inline const QString kBarLabel = QStringLiteral("Sales");
  static inline const QString kEmptyText = QStringLiteral("No chart data.");
  static inline const QString kHint =
      QStringLiteral("Use Left and Right arrows to explore, Home and End to jump, Escape to dismiss.");
  static inline const QString kNoSelection = QStringLiteral("No bucket selected");
  // The series colours, also used by the legends beside the chart.
  static constexpr QRgb kBarColor = 0xFF1748AD;
  // QRgb is laid out as 0xAARRGGBB, so the leading FF makes the line, like the bars, fully opaque.
  static constexpr QRgb kLineColor = 0xFF16845A;

  ComboChart(AxisFormatter axisFormatter, QString lineLabel, QList<ComboChartPoint> points, double height = 240,
             QWidget* parent = nullptr);

  // A rebuild with other points (by value) clears the selection.
  void setPoints(QList<ComboChartPoint> points);
  // The reference points into the widget, so it must not outlive it.
  const QList<ComboChartPoint>& points() const { return points_; }
  const QString& lineLabel() const { return lineLabel_; }
  // Empty means that no bucket is selected, which differs from bucket 0; test it before reading
  // the index.
  std::optional<int> selected() const { return selected_; }
  bool focused() const { return focused_; }

  // The layout of the plot at the current size.
  ComboChartLayout chartLayout() const;

  // Screen-reader texts.
  QString accessibleLabel() const;
  QString accessibleValue() const;
  QString increasedValue() const;
  QString decreasedValue() const;
  // Steps stop at the ends: with 5 points and bucket 4 selected, another step forward passes 4 to
  // select() again. Without points it passes an empty selection.
  void stepForward() { select(comboChartStep(selected_, 1, points_.size())); }
  void stepBack() { select(comboChartStep(selected_, -1, points_.size())); }

  QString chartLabel() const override { return accessibleLabel(); }
  QString chartHint() const override { return kHint; }
  QString chartValue() const override { return accessibleValue(); }
  // Only the sign of d counts: a value above 0 is a step forward, and anything else, 0 included,
  // is a step back, here and in stepChart().
  QString steppedChartValue(int d) const override { return d > 0 ? increasedValue() : decreasedValue(); }
  void stepChart(int d) override { d > 0 ? stepForward() : stepBack(); }
  bool chartFocused() const override { return focused_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void presentationChanged() override;

 private:
  void select(std::optional<int> index);
  QString descriptionOf(std::optional<int> index) const;
  void announceValue();
  void paintChart(class QPainter& painter) const;
  void paintTooltip(QPainter& painter) const;

  AxisFormatter axisFormatter_;
  QString barLabel_ = kBarLabel;
  QString lineLabel_;
  QList<ComboChartPoint> points_;
  double height_;
  // An index into points_, so it has a meaning only for the list it was chosen from.
  std::optional<int> selected_;
  bool focused_ = false;
};

}  // namespace carvelo
