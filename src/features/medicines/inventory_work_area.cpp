#include "features/medicines/inventory_work_area.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/page_storage.h"
#include "ui/design_system/responsive_panels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace carvelo {

namespace {

const PanelRules kRules{.firstFlex = 36, .secondFlex = 64, .firstMinimumWidth = 340, .secondMinimumWidth = 600};

}  // namespace

InventoryWorkArea::InventoryWorkArea(QWidget* form, QWidget* inventory, QWidget* parent)
    : PresentationAwareWidget(parent), form_(form), inventory_(inventory) {
  setObjectName(QStringLiteral("inventory-work-area"));
  tileHeader_ = new QPushButton(QStringLiteral("Register a medicine here"));
  tileHeader_->setObjectName(QStringLiteral("inventory-registration-tile"));
  tileHeader_->setCheckable(true);
  setButtonKind(tileHeader_, ButtonKind::text);
  setButtonIcon(tileHeader_, QStringLiteral("add_circle_outline"));
  auto* subtitle = new QLabel(QStringLiteral("Add a medicine and its first batch"));
  applyTextStyle(subtitle, {.size = 12, .color = QColor::fromRgba(colors::muted)});
  tileBody_ = new QWidget;
  auto* body = new QVBoxLayout(tileBody_);
  body->setContentsMargins(0, 8, 0, 0);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(tileHeader_, 0, Qt::AlignLeft);
  column->addWidget(subtitle);
  column->addWidget(tileBody_);
  tile_ = new VelCard(content, QMargins(12, 8, 12, 12));
  connect(tileHeader_, &QPushButton::clicked, this, [this](bool checked) { setTileExpanded(checked); });

  layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSizeConstraint(QLayout::SetNoConstraint);
  // The panels are the area's own from the start, the form already where it
  // stands beside the list; they take their places once the area is laid
  // out at its width. The theme polishes them when the area first shows, and
  // a widget moved after that is styled anew, each field of the form. Tab
  // takes them in this order: the list, the tile, the form.
  for (QWidget* part : {inventory_, tile_, form_}) part->setParent(this);
  tile_->hide();
  refreshPresentation();
}

QSize InventoryWorkArea::minimumSizeHint() const { return {0, 0}; }

bool InventoryWorkArea::fitsSideBySide(int width) const { return panelsSideBySide(width, kRules, textScale()); }

bool InventoryWorkArea::isTileExpanded() const {
  const PageStorageBucket* bucket = PageStorageBucket::of(this);
  return bucket && bucket->read(kStorageKey).toBool();
}

void InventoryWorkArea::setTileExpanded(bool expanded) {
  if (PageStorageBucket* bucket = PageStorageBucket::of(this)) bucket->write(kStorageKey, expanded);
  showTile();
}

void InventoryWorkArea::showTile() {
  const bool expanded = isTileExpanded();
  tileHeader_->setChecked(expanded);
  tileBody_->setVisible(expanded);
}

void InventoryWorkArea::resizeEvent(QResizeEvent* event) {
  PresentationAwareWidget::resizeEvent(event);
  // The size a widget is shown with before its layout places it says nothing
  // of the width it will have.
  if (!testAttribute(Qt::WA_Resized)) return;
  arrange(fitsSideBySide(event->size().width()));
}

void InventoryWorkArea::presentationChanged() {
  if (arranged_) arrange(fitsSideBySide(width()));
}

void InventoryWorkArea::arrange(bool sideBySide) {
  if (arranged_ && sideBySide == sideBySide_) return;
  arranged_ = true;
  sideBySide_ = sideBySide;
  while (layout_->count() > 0) delete layout_->takeAt(0);
  if (sideBySide) {
    tile_->hide();
    layout_->setDirection(QBoxLayout::LeftToRight);
    layout_->setSpacing(ResponsivePanels::kGap);
    form_->setParent(this);
    layout_->addWidget(form_, kRules.firstFlex, Qt::AlignTop);
    layout_->addWidget(inventory_, kRules.secondFlex, Qt::AlignTop);
    layout_->addWidget(tile_, 0);
    tile_->hide();
  } else {
    layout_->setDirection(QBoxLayout::TopToBottom);
    layout_->setSpacing(24);
    tileBody_->layout()->addWidget(form_);
    layout_->addWidget(inventory_);
    layout_->addWidget(tile_);
    tile_->show();
    showTile();
  }
  form_->show();
  inventory_->show();
}

}  // namespace carvelo
