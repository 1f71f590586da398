/*
 * Makes the labels and the progress bar, and swaps the one widget a page shows in a layout.
 */
#include "features/medicines/medicine_widgets.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace carvelo {

QLabel* mutedText(const QString& text, double size) {
  QLabel* label = paragraphLabel(text);
  applyTextStyle(label, {.size = size, .color = QColor::fromRgba(colors::muted)});
  return label;
}

QLabel* sectionTitle(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  applyTextStyle(label, textStyle(TextRole::titleMedium));
  return label;
}

QProgressBar* busyIndicator() {
  auto* bar = new QProgressBar;
  // A range of 0 to 0 makes Qt draw a running bar with no percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  return bar;
}

void replaceShown(QVBoxLayout* layout, QWidget*& shown, QWidget* next) {
  if (shown) {
    layout->removeWidget(shown);
    shown->hide();
    shown->deleteLater();
  }
  // The caller's pointer moves on here, so it does not keep the old widget; a null next leaves
  // nothing shown.
  shown = next;
  if (next) layout->addWidget(next);
}

}  // namespace carvelo
