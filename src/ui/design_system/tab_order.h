#pragma once

#include <QList>

class QWidget;

namespace carvelo {

// Makes Tab visit the blocks in the given order (as they stand on screen),
// each block's own controls keeping their order among themselves; with
// `after`, the first Tab from that widget enters the first block.
void orderTabChain(const QList<QWidget*>& blocks, QWidget* after = nullptr);

// The controls Tab reaches within `block`, in the order Tab visits them.
QList<QWidget*> tabStops(const QWidget* block);

// The first of them Tab would stop at now (shown and enabled), or null.
QWidget* firstTabStop(const QWidget* block);

}  // namespace carvelo
