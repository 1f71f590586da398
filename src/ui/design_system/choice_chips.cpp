/*
 * Lays out checkable buttons in a wrapping flow and reports clicks by index. `selected_` is the
 * truth and the buttons only mirror it: a click is first undone, then emitted as `chosen`, and the
 * display moves when the owner calls `setSelected`.
 */
#include "ui/design_system/choice_chips.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/flow_layout.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QPushButton>

namespace carvelo {
namespace {

// A selected chip is drawn semi-bold: every chip is measured so, so a label
// never gets cut when it is chosen.
class ChoiceButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  QSize sizeHint() const override {
    QSize hint = QPushButton::sizeHint();
    QFont selected = font();
    selected.setWeight(QFont::DemiBold);
    const int extra = QFontMetrics(selected).horizontalAdvance(text()) - fontMetrics().horizontalAdvance(text());
    if (extra > 0) hint.rwidth() += extra;
    return hint;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

ChoiceChips::ChoiceChips(const QStringList& labels, int selected, Look look, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), selected_(selected), look_(look) {
  flow_ = new FlowLayout(this, 8, 8);
  group_->setExclusive(true);
  for (int i = 0; i < labels.size(); ++i) {
    auto* button = new ChoiceButton(labels.at(i));
    button->setCheckable(true);
    button->setChecked(i == selected);
    button->setAccessibleName(labels.at(i));
    group_->addButton(button, i);
    flow_->addWidget(button);
    buttons_.append(button);
  }
  // Runs after the loop because it marks the buttons already in `buttons_`.
  setLook(look);
  connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
    // The owner decides: until it does, the shown selection stays.
    setSelected(selected_);
    // Emitted after the reset, so an owner that calls `setSelected` from its slot is not
    // overwritten.
    emit chosen(index);
  });
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The checked button of an exclusive group ignores being unchecked; the old chip is released when
// the new one is checked. `index` therefore has to name a chip for the display to change.
void ChoiceChips::setSelected(int index) {
  selected_ = index;
  for (int i = 0; i < buttons_.size(); ++i) buttons_.at(i)->setChecked(i == index);
}

void ChoiceChips::setLook(Look look) {
  look_ = look;
  flow_->setGaps(look == Look::segments ? 4 : 8, 8);
  for (QPushButton* button : buttons_) {
    setButtonKind(button, look == Look::segments ? ButtonKind::segment : ButtonKind::chip);
  }
}

// The height depends on how many rows the chips wrap into, which the flow layout knows.
int ChoiceChips::heightForWidth(int width) const { return flow_->heightForWidth(width); }

}  // namespace carvelo
