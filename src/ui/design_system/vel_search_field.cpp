#include "ui/design_system/vel_search_field.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/line_icons.h"

#include <QLabel>

namespace carvelo {

VelSearchField::VelSearchField(std::function<void(const QString&)> onChanged, bool autofocus, const QString& hintText,
                               QWidget* parent)
    : QLineEdit(parent), autofocus_(autofocus), icon_(new QLabel(this)) {
  setPlaceholderText(hintText);
  // The icon is a child of its own: leading actions misplace it under the
  // theme's padded frame.
  icon_->setPixmap(linePixmap(QStringLiteral("search"), 20, QColor::fromRgba(colors::muted)));
  icon_->setFixedSize(20, 20);
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setTextMargins(kIconSpace, 0, 0, 0);
  if (onChanged) {
    connect(this, &QLineEdit::textEdited, this, [onChanged](const QString& text) { onChanged(text); });
  }
}

void VelSearchField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  icon_->move(12, (height() - icon_->height()) / 2);
}

void VelSearchField::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  // Focus is taken once, when the field first appears.
  if (autofocus_ && !focused_) {
    focused_ = true;
    setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace carvelo
