/*
 * Splits a row between two panels by flex weights and decides from the resulting shares whether
 * they fit beside each other. The constructor hands both rules to a PairLayout as callbacks that
 * read the text scale when they are called, so a presentation change only has to make the layout
 * measure again.
 */
#include "ui/design_system/responsive_panels.h"

#include "ui/design_system/pair_layout.h"

#include <algorithm>
#include <cmath>

namespace carvelo {

// The gap comes off first: a width of 616 with flexes 2 and 1 leaves 600, shared as 400 and 200.
std::pair<double, double> panelShares(double width, const PanelRules& rules) {
  const double total = rules.firstFlex + rules.secondFlex;
  if (total <= 0) return {0, 0};
  const double room = width - ResponsivePanels::kGap;
  return {room * rules.firstFlex / total, room * rules.secondFlex / total};
}

bool panelsSideBySide(double width, const PanelRules& rules, double textScale) {
  const double scale = std::clamp(textScale, 1.0, 1.5);
  const auto [first, second] = panelShares(width, rules);
  return first >= rules.firstMinimumWidth * scale && second >= rules.secondMinimumWidth * scale;
}

ResponsivePanels::ResponsivePanels(QWidget* first, QWidget* second, PanelRules rules, QWidget* parent)
    : PresentationAwareWidget(parent), first_(first), second_(second), rules_(rules) {
  layout_ =
      new PairLayout(this, {.sideBySide = [this](int width) { return panelsSideBySide(width, rules_, textScale()); },
                            .rowWidths =
                                [this](int width, const QLayoutItem&, const QLayoutItem&) {
                                  const auto [a, b] = panelShares(width, rules_);
                                  const int firstWidth = static_cast<int>(std::lround(a));
                                  // The second panel takes what rounding leaves, so widths and gap
                                  // add up to the row: at 617 with equal flexes, 300.5 becomes 301
                                  // and leaves 300.
                                  return std::pair{firstWidth, std::max(0, width - kGap - firstWidth)};
                                },
                            .rowGap = kGap,
                            .columnGap = kGap});
  layout_->setItems(first_, second_);
  refreshPresentation();
}

bool ResponsivePanels::isSideBySide() const { return layout_->isSideBySide(); }

void ResponsivePanels::presentationChanged() {
  layout_->invalidate();
  updateGeometry();
}

}  // namespace carvelo
