#pragma once

#include "ui/design_system/presentation.h"

#include <QResizeEvent>
#include <QSize>

namespace carvelo {

// A presentation-aware widget whose height follows the width it is given:
// it may shrink to nothing, its hint is its height at its preferred width,
// and it lays its content out again whenever it is resized.
class WidthFollowingWidget : public PresentationAwareWidget {
  Q_OBJECT

 public:
  using PresentationAwareWidget::PresentationAwareWidget;

  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override {
    const int width = preferredWidth();
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    PresentationAwareWidget::resizeEvent(event);
    fitToSize();
  }
  // The width the size hint is measured at.
  virtual int preferredWidth() const = 0;
  virtual void fitToSize() = 0;
};

}  // namespace carvelo
