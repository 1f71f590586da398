#pragma once

#include "ui/design_system/paged_table.h"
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

  // Places the page and shows it laid out and painted.
  void open(QWidget& page) {
    place(page);
    paint(page);
  }

  void place(QWidget& page) { layout_->addWidget(&page); }

  // Lays the page out and paints it into one kept image, as the window
  // paints into its kept buffer; what that paint showed for the first time
  // (a table scrolled into view) is built right after it.
  void paint(QWidget& page) {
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

// How many of the page's ledger tables have built their page.
inline int builtTables(const QWidget& page) {
  int built = 0;
  for (const PagedTable* table : page.findChildren<PagedTable*>()) built += table->table() != nullptr;
  return built;
}

}  // namespace carvelo::bench
