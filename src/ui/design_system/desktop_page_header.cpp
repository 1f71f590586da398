/*
 * Stacks the title over the subtitle and, when there is an action, gives both parts to a
 * PairLayout that sets them in a row or a column. The layout's callback reads textScale() when it
 * is called, so presentationChanged() invalidates the layout after restyling the labels. Without
 * an action a plain column is used and pair_ stays null.
 */
#include "ui/design_system/desktop_page_header.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/pair_layout.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/wrapping_label.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace carvelo {

bool desktopHeaderSideBySide(double width, double textScale) {
  // Larger text needs more room, so the limit grows with it: 760 at scale 1, 1140 at scale 1.5.
  return width >= DesktopPageHeader::kSideBySideFrom * textScale;
}

int desktopHeaderActionWidth(int width, int preferredWidth) {
  // The cast rounds down: in a width of 1010, an action that prefers 500 gets 424.
  return std::min(preferredWidth, static_cast<int>(width * 0.42));
}

DesktopPageHeader::DesktopPageHeader(const QString& title, const QString& subtitle, QWidget* action, QWidget* parent)
    : PresentationAwareWidget(parent),
      title_(new WrappingLabel(title)),
      subtitle_(new WrappingLabel(subtitle)),
      action_(action) {
  auto* texts = new QWidget;
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  if (!action_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(texts);
  } else {
    pair_ =
        new PairLayout(this, {.sideBySide = [this](int width) { return desktopHeaderSideBySide(width, textScale()); },
                              .rowWidths =
                                  [](int width, const QLayoutItem&, const QLayoutItem& second) {
                                    const int actionWidth = desktopHeaderActionWidth(width, second.sizeHint().width());
                                    // The 16 must match rowGap, so that both widths and the gap
                                    // fill the row: at width 1010, an action of 200 leaves 794 for
                                    // the texts.
                                    return std::pair{std::max(0, width - 16 - actionWidth), actionWidth};
                                  },
                              .rowGap = 16,
                              .columnGap = 12,
                              .stackedSecondAtStart = true});
    pair_->setItems(texts, action_);
  }
  refreshPresentation();
}

// A header without an action has no pair_ and reports false.
bool DesktopPageHeader::isSideBySide() const { return pair_ && pair_->isSideBySide(); }

// The caller becomes the owner, and a second call returns null. pair_ stays, so isSideBySide()
// still asks it.
QWidget* DesktopPageHeader::takeAction() {
  QWidget* action = action_;
  if (action) action->setParent(nullptr);
  action_ = nullptr;
  return action;
}

void DesktopPageHeader::presentationChanged() {
  applyTextStyle(title_, textStyle(TextRole::headlineMedium), textScale());
  const TextStyle body = textStyle(TextRole::bodyMedium);
  // Takes only the size from the body style; members not named here keep the defaults of
  // TextStyle.
  applyTextStyle(subtitle_, {.size = body.size, .color = QColor::fromRgba(colors::muted)}, textScale());
  if (pair_) pair_->invalidate();
  updateGeometry();
}

}  // namespace carvelo
