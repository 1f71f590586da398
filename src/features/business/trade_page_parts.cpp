/*
 * Builds and updates the widgets that trade pages share: the draft and confirmed views, the
 * notices, the rebuilt cart and the step chips. A page first has the notices made, then passes its
 * state to show(), which swaps views, updates both texts and looks after the keyboard focus.
 * Swapping a view and replacing a cart follow one order: show the new widget, move the focus, then
 * hide the old one. Hiding a focused widget first would let Qt pass the focus elsewhere.
 */
#include "features/business/trade_page_parts.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/responsive_panels.h"
#include "ui/design_system/scroll_into_view.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/tab_order.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/wrapping_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace carvelo {

namespace {

constexpr QRgb kQueuedColour = colors::warning;

// Shows `coming` in place of `leaving`; a focus in `leaving` goes to
// `first` when it can take it, else to the first control of `coming`.
void swapTradeViews(QWidget* leaving, QWidget* coming, QWidget* first) {
  QWidget* focused = QApplication::focusWidget();
  // A hidden widget can't take the focus and fails the isVisible() test below, so the new view has
  // to be shown before a target is chosen.
  coming->setVisible(true);
  if (focused && leaving->isAncestorOf(focused)) {
    if (!first || !first->isVisible() || !first->isEnabled()) first = firstTabStop(coming);
    if (first) first->setFocus(Qt::TabFocusReason);
  }
  leaving->setVisible(false);
  // Starts at the view itself and climbs through every parent, so nested scroll areas all return
  // to the top.
  for (QWidget* up = coming; up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->verticalScrollBar()->setValue(0);
  }
}

}  // namespace

QueuedNotice::QueuedNotice(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("workflow-queued"));
  auto* icon = new QLabel;
  icon->setPixmap(linePixmap(QStringLiteral("cloud_upload_outlined"), 20, QColor::fromRgba(kQueuedColour)));
  text_ = new WrappingLabel;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
  hide();
}

// Text and visibility change together, so an empty string is the way to hide the notice.
void QueuedNotice::setText(const QString& text) {
  text_->setText(text);
  setVisible(!text.isEmpty());
}

QString QueuedNotice::text() const { return text_->text(); }

QWidget* TradeFlowViews::withNotices(QWidget* actions) {
  // Narrower, a sentence would stand a few words a line.
  constexpr int kNoticeWidth = 280;
  // Each call makes new widgets and overwrites both pointers. It must run before show(), which
  // uses them unchecked.
  queued = new QueuedNotice;
  error = new WrappingLabel;
  error->setObjectName(QStringLiteral("workflow-error"));
  setTextColor(error, QColor::fromRgba(colors::error));
  error->hide();
  return besideButtons(actions, stackOf({queued, error}, 8), kNoticeWidth);
}

void TradeFlowViews::show(bool showsConfirmed, const QString& queuedText, const QString& errorText, bool busy) const {
  // isHidden() reads the widget's own flag, so the test also works while the whole page is out of
  // sight. With confirmed hidden and showsConfirmed true the two sides are equal and the views
  // swap; a repeated call finds them different and leaves focus and scroll position alone.
  if (confirmed->isHidden() == showsConfirmed) {
    if (showsConfirmed) {
      swapTradeViews(draft, confirmed, nullptr);
    } else {
      swapTradeViews(confirmed, draft, firstField);
    }
  }
  // Compared before setText() overwrites the old text, so repeating a message doesn't scroll
  // again. Once a message has been cleared, the same words count as new.
  const bool newQueued = !queuedText.isEmpty() && queued->text() != queuedText;
  const bool newError = !errorText.isEmpty() && error->text() != errorText;
  queued->setText(queuedText);
  error->setText(errorText);
  error->setVisible(!errorText.isEmpty());
  // Under the fields, a line can come below the fold.
  if (newQueued) keepInViewOnceLaidOut(queued);
  if (newError) keepInViewOnceLaidOut(error);
  // Read afresh because the swap above may have moved the focus. Disabling a focused control makes
  // Qt move the focus at once, so this has to run before the controls are disabled.
  QWidget* focused = QApplication::focusWidget();
  if (busy && focused && focused != draft && draft->isAncestorOf(focused)) draft->setFocus(Qt::OtherFocusReason);
}

// The layouts take over the summary and buttons as children, and the card is returned without a
// parent for the caller to place.
QWidget* confirmedCard(QLabel* summary, const QList<QAbstractButton*>& buttons) {
  summary->setObjectName(QStringLiteral("confirmation-summary"));
  summary->setWordWrap(true);
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new StatusBadge(QStringLiteral("Confirmed"), QColor::fromRgba(colors::primary)), 0, Qt::AlignLeft);
  column->addWidget(summary);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  for (QAbstractButton* button : buttons) row->addWidget(button);
  row->addStretch();
  column->addLayout(row);
  return new VelCard(content, QMargins(20, 20, 20, 20));
}

// For a cart, ask before the old buttons are replaced, since the index is what showRebuiltCart()
// uses to restore the focus.
int focusedButton(const QList<QAbstractButton*>& buttons) {
  for (int i = 0; i < buttons.size(); ++i) {
    if (buttons.at(i)->hasFocus()) return i;
  }
  return -1;
}

void showRebuiltCart(QWidget* old, QWidget* cart, int focusedLine, const QList<QAbstractButton*>& lineButtons,
                     QWidget* above, QWidget* below, QWidget* whenEmpty) {
  // A widget added to a shown page joins the Tab chain at its end, and
  // shows only at the next turn of the event loop.
  orderTabChain({above, cart, below});
  cart->show();
  // A negative index means that no line button had the focus, so it stays where it is.
  if (focusedLine >= 0) {
    QWidget* next =
        lineButtons.isEmpty() ? whenEmpty : lineButtons.at(std::min<int>(focusedLine, lineButtons.size() - 1));
    next->setFocus(Qt::TabFocusReason);
  }
  // The first cart has no predecessor, so null is accepted here.
  if (old) {
    old->hide();
    old->deleteLater();
  }
}

StepChips::StepChips(const QString& first, const QString& second, QWidget* parent) : QWidget(parent) {
  first_ = new QPushButton(first);
  second_ = new QPushButton(second);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  int step = 0;
  for (QPushButton* chip : {first_, second_}) {
    setButtonKind(chip, ButtonKind::chip);
    chip->setCheckable(true);
    row->addWidget(chip);
    // The step is captured by value, giving 0 for the first chip and 1 for the second while the
    // loop variable moves on.
    connect(chip, &QPushButton::clicked, this, [this, chip, step] {
      // A click toggles a checkable button, so clicking the current chip would otherwise uncheck
      // it.
      chip->setChecked(true);
      // Clearing the focus first lets a field handle its focus-out before the slots of stepChosen
      // run.
      if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
      emit stepChosen(step);
    });
    ++step;
  }
  row->addStretch();
}

void StepChips::setState(int step, bool secondEnabled) {
  first_->setChecked(step == 0);
  second_->setChecked(step == 1);
  // The current step's chip stays enabled: setState(1, false) leaves the second chip usable, while
  // setState(0, false) disables it.
  second_->setEnabled(secondEnabled || step == 1);
}

QWidget* tradePanels(QWidget* entry, QWidget* summary, StepChips* chips) {
  if (!chips) {
    return new ResponsivePanels(entry, summary,
                                {.firstFlex = 2, .secondFlex = 1, .firstMinimumWidth = 520, .secondMinimumWidth = 280});
  }
  return stackOf({chips, entry, summary}, 16);
}

}  // namespace carvelo
