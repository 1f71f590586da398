#include "ui/design_system/text_labels.h"

namespace carvelo {

QLabel* subheadingLabel(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  font.setPointSizeF(font.pointSizeF() * 1.15);
  label->setFont(font);
  return label;
}

QLabel* paragraphLabel(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  return label;
}

}  // namespace carvelo
