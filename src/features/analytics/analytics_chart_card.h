#pragma once

#include "ui/design_system/presentation.h"

#include <QString>

class QPaintEvent;
class QResizeEvent;
class QWidget;

namespace carvelo {

// A chart card of the analytics page: the card box, its title, and a chart
// fitted again whenever the card's width or presentation changes.
class AnalyticsChartCard : public PresentationAwareWidget {
  Q_OBJECT

 public:
  const QString& title() const { return title_; }

 protected:
  static constexpr int kInset = 17;  // padding 16 and the border

  explicit AnalyticsChartCard(QString title, QWidget* parent = nullptr);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void presentationChanged() override;
  // Sizes the chart to the card.
  virtual void fitChart() = 0;

 private:
  QString title_;
};

}  // namespace carvelo
