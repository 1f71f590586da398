#pragma once

#include "ui/design_system/theme.h"

#include <QCoreApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace carvelo::bench {

// The program's window, styled once, in which each iteration opens a page.
class StyledWindow {
 public:
  StyledWindow() : layout_(new QVBoxLayout(&window_)) {
    applyCarveloTheme(&window_, buildCarveloTheme());
    layout_->setContentsMargins(0, 0, 0, 0);
    window_.resize(1440, 900);
    window_.show();
    QCoreApplication::processEvents();
  }

  // Places the page, lays it out and paints it into one kept image, as the
  // window paints into its kept buffer; what that paint showed for the
  // first time (a table scrolled into view) is built right after it.
  void open(QWidget& page) {
    layout_->addWidget(&page);
    QCoreApplication::processEvents();
    page.render(&frame_);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(frame_.bits());
  }

 private:
  QWidget window_;
  QVBoxLayout* layout_;
  QImage frame_{1440, 900, QImage::Format_ARGB32_Premultiplied};
};

}  // namespace carvelo::bench
