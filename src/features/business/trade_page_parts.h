#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace carvelo {

// The amber line of a confirmation kept on this device ("workflow-queued").
class QueuedNotice : public QWidget {
 public:
  explicit QueuedNotice(QWidget* parent = nullptr);
  // Hidden while `text` is empty.
  void setText(const QString& text);
  QString text() const;

 private:
  QLabel* text_;
};

// The card of a confirmed sale or purchase: the "Confirmed" badge, the
// summary ("confirmation-summary") and the screen's buttons.
QWidget* confirmedCard(QLabel* summary, const QList<QAbstractButton*>& buttons);

// What a sale or purchase page shows of its flow: the draft or the
// confirmed view, and the queued notice and the red line of a refused entry
// or confirmation ("workflow-error").
struct TradeFlowViews {
  QWidget* draft = nullptr;
  QWidget* confirmed = nullptr;
  // Where the keyboard focus goes when the draft comes back.
  QWidget* firstField = nullptr;
  QueuedNotice* queued = nullptr;
  QLabel* error = nullptr;

  // Makes the notice and the error line, hidden while empty, and returns
  // them beside `actions`, the draft's buttons under its fields (below the
  // buttons in a narrow row): where the click that brought them was, and
  // where their coming and going moves no field under a hand about to
  // click one.
  QWidget* withNotices(QWidget* actions);
  // When the confirmed view comes or goes the page goes back to its top,
  // and a keyboard focus in the view that leaves moves to the first control
  // of the one that comes, in the draft its first field. While `busy` the
  // draft's controls are disabled, which would send a focus on one of them
  // on through the Tab chain: the draft itself holds it instead, so it can
  // follow into the confirmed view. A notice or error line that comes is
  // scrolled into view.
  void show(bool showsConfirmed, const QString& queuedText, const QString& errorText, bool busy) const;
};

// The index among `buttons` of the one with the keyboard focus, or -1.
int focusedButton(const QList<QAbstractButton*>& buttons);

// A cart rebuilt after its lines changed: `cart`, already in its layout,
// takes the place of `old` (deleted later, as a line's own button may be
// the sender) in sight and in Tab order, where Tab reaches it after `above`
// and before `below`. A focus that was on the old cart's `focusedLine`-th
// line button goes to the same place among `lineButtons`, or to `whenEmpty`
// once no line is left.
void showRebuiltCart(QWidget* old, QWidget* cart, int focusedLine, const QList<QAbstractButton*>& lineButtons,
                     QWidget* above, QWidget* below, QWidget* whenEmpty);

// The two step chips of the phone presentation ("1. Items" / "2. Checkout").
class StepChips : public QWidget {
  Q_OBJECT

 public:
  StepChips(const QString& first, const QString& second, QWidget* parent = nullptr);

  // Shows `step` selected; the second chip takes a click only when enabled.
  void setState(int step, bool secondEnabled);
  QPushButton* chip(int step) const { return step == 0 ? first_ : second_; }

 signals:
  // After the keyboard focus has left the form.
  void stepChosen(int step);

 private:
  QPushButton* first_;
  QPushButton* second_;
};

// The entry and summary cards of a trade page. Without chips (the desktop):
// side by side in the ratio 2:1 while each gets its minimum width (520 and
// 280), else stacked. With chips (a phone): the chips above both cards, of
// which the screen shows the one of the current step.
QWidget* tradePanels(QWidget* entry, QWidget* summary, StepChips* chips);

}  // namespace carvelo
