/*
 * Paints the card box and has the subclass fit its chart after each resize or presentation change.
 * The constructor doesn't call fitChart, since a subclass's override can't run that early.
 */
#include "features/analytics/analytics_chart_card.h"

#include "ui/design_system/vel_card.h"

#include <QPaintEvent>
#include <QResizeEvent>

#include <utility>

namespace carvelo {

AnalyticsChartCard::AnalyticsChartCard(QString title, QWidget* parent)
    : PresentationAwareWidget(parent), title_(std::move(title)) {}

void AnalyticsChartCard::paintEvent(QPaintEvent* event) {
  paintCardBox(this, rect(), VelCard::kCornerRadius, event->rect());
}

void AnalyticsChartCard::resizeEvent(QResizeEvent* event) {
  PresentationAwareWidget::resizeEvent(event);
  fitChart();
}

void AnalyticsChartCard::presentationChanged() { fitChart(); }

}  // namespace carvelo
