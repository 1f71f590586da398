/*
 * Builds a heading in one of two forms. Without an action label the title alone fills a plain
 * layout; with one, a button joins it in a PairLayout that asks sectionHeadingStacks whether the
 * two still share a row. A change of text scale restyles the title and has the layout decide
 * again.
 */
#include "ui/design_system/section_heading.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/pair_layout.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/wrapping_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

// The limit grows with the text: at scale 1.25 the heading stacks below 600 and at exactly 600
// keeps its row.
bool sectionHeadingStacks(double width, double textScale) { return width < SectionHeading::kStackBelow * textScale; }

SectionHeading::SectionHeading(const QString& title, std::optional<QString> actionLabel, std::function<void()> action,
                               QWidget* parent)
    : PresentationAwareWidget(parent), title_(new WrappingLabel(title)) {
  if (!actionLabel) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title_);
  } else {
    button_ = new QPushButton(*actionLabel);
    setButtonKind(button_, ButtonKind::text);
    if (action) connect(button_, &QPushButton::clicked, this, [action] { action(); });
    layout_ =
        new PairLayout(this, {.sideBySide = [this](int width) { return !sectionHeadingStacks(width, textScale()); },
                              .rowWidths =
                                  [](int width, const QLayoutItem&, const QLayoutItem& second) {
                                    // The button gets its hinted width, at most the whole row, and
                                    // the title takes the rest, down to 0.
                                    const int buttonWidth = std::min(width, second.sizeHint().width());
                                    return std::pair{width - buttonWidth, buttonWidth};
                                  },
                              .rowGap = 0,
                              .columnGap = 0,
                              .stackedSecondAtStart = true,
                              .rowCentered = true});
    layout_->setItems(title_, button_);
  }
  // Comes last because presentationChanged needs title_ and, with an action, layout_.
  refreshPresentation();
}

bool SectionHeading::isStacked() const { return layout_ && !layout_->isSideBySide(); }

void SectionHeading::presentationChanged() {
  applyTextStyle(title_, textStyle(TextRole::titleMedium), textScale());
  if (layout_) layout_->invalidate();
  updateGeometry();
}

}  // namespace carvelo
