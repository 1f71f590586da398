/*
 * Holds the items in one list and deletes those still in it on destruction; an item taken out
 * belongs to the caller.
 */
#include "ui/design_system/item_list_layout.h"

namespace carvelo {

ItemListLayout::~ItemListLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void ItemListLayout::addItem(QLayoutItem* item) { items_.append(item); }

// An index out of range gives null, which ends QLayout's item loops.
QLayoutItem* ItemListLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* ItemListLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

}  // namespace carvelo
