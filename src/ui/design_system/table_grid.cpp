#include "ui/design_system/table_grid.h"

#include "ui/design_system/colors.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace carvelo {
namespace {

// A painted text as screen readers read it.
class PaintedTextAccessible : public QAccessibleInterface {
 public:
  PaintedTextAccessible(TableGrid* grid, int index) : grid_(grid), index_(index) {}

  bool isValid() const override { return grid_ && index_ < grid_->texts().size(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return grid_ ? QAccessible::queryAccessibleInterface(grid_) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    return isValid() && t == QAccessible::Name ? grid_->texts().at(index_)->text() : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect place = grid_->texts().at(index_)->geometry();
    return {grid_->mapToGlobal(place.topLeft()), place.size()};
  }
  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !grid_ || !grid_->isVisible();
    return state;
  }

 private:
  QPointer<TableGrid> grid_;
  int index_;
};

// The grid with its painted texts after its widget children.
class TableGridAccessible : public QAccessibleWidget {
 public:
  explicit TableGridAccessible(TableGrid* grid) : QAccessibleWidget(grid, QAccessible::Table), grid_(grid) {}

  int childCount() const override { return QAccessibleWidget::childCount() + static_cast<int>(grid_->texts().size()); }
  QAccessibleInterface* child(int index) const override {
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets) return QAccessibleWidget::child(index);
    if (index - widgets >= grid_->texts().size()) return nullptr;
    return QAccessible::accessibleInterface(grid_->accessibleTextId(index - widgets));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child && !child->object()) {
      for (int i = 0; i < grid_->texts().size(); ++i) {
        if (QAccessible::accessibleInterface(grid_->accessibleTextId(i)) == child) {
          return QAccessibleWidget::childCount() + i;
        }
      }
      return -1;
    }
    return QAccessibleWidget::indexOfChild(child);
  }

 private:
  TableGrid* grid_;
};

QAccessibleInterface* gridFactory(const QString& className, QObject* object) {
  // A grid has no meta-object of its own: it is asked for as a plain widget.
  if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
  if (auto* grid = dynamic_cast<TableGrid*>(static_cast<QWidget*>(object))) return new TableGridAccessible(grid);
  return nullptr;
}

}  // namespace

PaintedText::PaintedText(const QWidget* owner, QString text, Qt::Alignment alignment)
    : QLayoutItem(alignment), owner_(owner), text_(std::move(text)) {}

QSize PaintedText::sizeHint() const {
  if (!size_.isValid()) {
    const QFontMetrics metrics = owner_->fontMetrics();
    size_ = metrics.size(0, text_);
  }
  return size_;
}

TableGrid::TableGrid() : grid_(new QGridLayout) {
  static const bool installed = [] {
    QAccessible::installFactory(&gridFactory);
    return true;
  }();
  Q_UNUSED(installed);
  setLayout(grid_);
}

TableGrid::~TableGrid() {
  for (const QAccessible::Id id : std::as_const(accessibleIds_)) QAccessible::deleteAccessibleInterface(id);
}

void TableGrid::addText(const QString& text, int row, int column, Qt::Alignment alignment) {
  auto* item = new PaintedText(this, text, alignment);
  texts_.append(item);
  grid_->addItem(item, row, column, 1, 1, alignment);
}

QAccessible::Id TableGrid::accessibleTextId(int index) const {
  while (accessibleIds_.size() <= index) {
    accessibleIds_.append(QAccessible::registerAccessibleInterface(
        new PaintedTextAccessible(const_cast<TableGrid*>(this), static_cast<int>(accessibleIds_.size()))));
  }
  return accessibleIds_.at(index);
}

bool TableGrid::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest && cellsChanged) cellsChanged();
  if (event->type() == QEvent::FontChange) grid_->invalidate();
  return handled;
}

void TableGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (grid_->rowCount() == 0) return;
  const QRect heading = grid_->cellRect(0, 0);
  painter.fillRect(QRect(0, 0, width(), heading.bottom() + 1), QColor::fromRgba(colors::tableHeading));
  painter.setPen(QColor::fromRgba(colors::divider));
  for (int row = 0; row < grid_->rowCount() - 1; ++row) {
    const int y = grid_->cellRect(row, 0).bottom();
    painter.drawLine(0, y, width(), y);
  }
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  for (const PaintedText* text : std::as_const(texts_)) {
    painter.drawText(text->geometry(), static_cast<int>(text->alignment()), text->text());
  }
}

}  // namespace carvelo
