/*
 * Lays a muted label and its value side by side in two equal columns, using a PairLayout told
 * never to stack them. Both texts wrap inside their own column, so a long value makes the row
 * taller and does not squeeze the label.
 */
#include "ui/design_system/mobile_value_row.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/pair_layout.h"
#include "ui/design_system/typography.h"

#include <QLabel>

namespace carvelo {

MobileValueRow::MobileValueRow(const QString& label, const QString& value, bool emphasised, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label)), value_(new QLabel(value)) {
  const TextStyle body = textStyle(TextRole::bodyMedium);
  applyTextStyle(label_, {.size = body.size, .color = QColor::fromRgba(colors::muted)});
  applyTextStyle(value_, {.size = body.size, .weight = emphasised ? 700 : 500, .color = body.color});
  label_->setWordWrap(true);
  value_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  auto* layout = new PairLayout(this, {.sideBySide = [](int) { return true; },
                                       .rowWidths =
                                           [](int width, const QLayoutItem&, const QLayoutItem&) {
                                             // The value's column takes what is left, including an
                                             // odd pixel: a width of 201 gives 94 for the label
                                             // and 95 for the value. Below the gap's width both
                                             // are held at 0.
                                             const int half = std::max(0, (width - kGap) / 2);
                                             return std::pair{half, std::max(0, width - kGap - half)};
                                           },
                                       .rowGap = kGap});
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setItems(label_, value_);
}

}  // namespace carvelo
