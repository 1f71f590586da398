#pragma once

#include "ui/design_system/presentation.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/table_grid.h"
#include "ui/design_system/vel_table.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace carvelo::testing {

// Widgets need an application object; the first test that asks creates the
// one for the whole program (unless another suite already made one). It is
// never destroyed: destroying it among the exit-time destructors crashes
// inside Qt's own globals.
inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Lets queued calls ("after the next frame") and deferred deletions run.
inline void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A shown window with a presentation marker and a text scale, holding one
// widget at a chosen width.
class Surroundings {
 public:
  explicit Surroundings(bool mobile = false, double textScale = 1.0) {
    ensureApplication();
    marker_ = new CarveloPresentation(mobile);
    DesktopLayout::setTextScale(marker_, textScale);
  }
  ~Surroundings() { delete marker_; }

  CarveloPresentation* marker() const { return marker_; }

  // Shows `widget` alone, `width` wide, as tall as it asks (or `height`).
  void show(QWidget* widget, int width, int height = -1) {
    marker_->setChild(widget);
    resize(width, height);
    marker_->show();
    settle();
    resize(width, height);
    settle();
  }

  void resize(int width, int height = -1) {
    QWidget* child = marker_->child();
    const int h = height >= 0 ? height
                              : std::max(1, child->hasHeightForWidth() ? child->heightForWidth(width)
                                                                       : child->sizeHint().height());
    marker_->resize(width, h);
    marker_->layout()->activate();
  }

 private:
  CarveloPresentation* marker_;
};

// The texts the tables at or under `root` paint in their cells, row by row.
inline QStringList paintedTableTexts(const QWidget* root) {
  QStringList texts;
  QList<const VelTable*> tables;
  if (const auto* self = qobject_cast<const VelTable*>(root)) tables << self;
  for (const VelTable* table : root->findChildren<VelTable*>()) tables << table;
  for (const VelTable* table : tables) {
    for (int row = 0; row < table->rowCount(); ++row) {
      for (int column = 0; column < table->titles().size(); ++column) {
        if (const QString* text = table->cellText(row, column)) texts << *text;
      }
    }
  }
  return texts;
}

// The snack bar shown over `context`'s window, or null when none is shown
// wholly inside the window, where the user sees it.
inline SnackBar* snackBarInView(const QWidget* context) {
  const QWidget* window = context->window();
  auto* bar = window->findChild<SnackBar*>(QString(), Qt::FindDirectChildrenOnly);
  return bar && bar->isVisible() && window->rect().contains(bar->geometry()) ? bar : nullptr;
}

// A desktop table's grid as it is painted, read cell by cell.
class PaintedTable {
 public:
  // Where a cell shows ink: the leftmost and rightmost pixel columns of its
  // box that stand out from the background, and the box itself.
  struct Ink {
    int left;
    int right;
    QRect cell;
  };

  explicit PaintedTable(const VelTable* table) : grid_(table ? table->table() : nullptr) {
    if (grid_) image_ = grid_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Row 0 is the heading row. Null when the cell shows nothing or the
  // table has no desktop grid.
  std::optional<Ink> ink(int row, int column) const {
    if (!grid_) return std::nullopt;
    const QRect cell = grid_->grid()->cellRect(row, column);
    // The column gap beside the box is bare background; the box's last
    // pixel row holds the divider.
    const int background = qGray(image_.pixel(std::max(0, cell.left() - 2), cell.center().y()));
    std::optional<Ink> found;
    for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
      for (int x = cell.left(); x <= cell.right(); ++x) {
        if (std::abs(qGray(image_.pixel(x, y)) - background) < 60) continue;
        if (!found) found = Ink{x, x, cell};
        found->left = std::min(found->left, x);
        found->right = std::max(found->right, x);
      }
    }
    return found;
  }

 private:
  TableGrid* grid_;
  QImage image_;
};

}  // namespace carvelo::testing
