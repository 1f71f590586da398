/*
 * Ties an error label to its field: one setMessage() call sets the text, the visibility, the
 * field's "invalid" property and its accessible description.
 */
#include "ui/design_system/field_message.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/typography.h"

#include <QStyle>

namespace carvelo {

void setInvalid(QWidget* control, bool invalid) {
  // An unset property reads as false, so a fresh control marked valid is not polished again.
  if (!control || control->property("invalid").toBool() == invalid) return;
  control->setProperty("invalid", invalid);
  // Property selectors are read when the style polishes the widget.
  control->style()->unpolish(control);
  control->style()->polish(control);
  control->update();
}

FieldMessage::FieldMessage(QWidget* field, QWidget* parent) : WrappingLabel(QString(), parent), field_(field) {
  TextStyle style = textStyle(TextRole::bodySmall);
  style.color = QColor::fromRgba(colors::error);
  applyTextStyle(this, style);
  hide();
}

void FieldMessage::setMessage(const QString& text) {
  setText(text);
  setVisible(!text.isEmpty());
  setInvalid(field_, !text.isEmpty());
  // field_ turns null if the field is destroyed first. An empty text also clears the description.
  if (field_) field_->setAccessibleDescription(text);
}

}  // namespace carvelo
