/*
 * Shows whether this device syncs the shop's records and lets the user withdraw that consent after
 * a confirming question. State lives in the controller: a click goes to its withdraw slot, its
 * changed signal comes back to rebuild, and rebuild copies the current values into the widgets.
 * The controller gets a callback for the question, by default the modal dialog, whose answer
 * arrives as a future. A timer turns an arc on the withdraw button while the controller reports
 * itself busy.
 */
#include "features/settings/sync_privacy_panel.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace carvelo {

namespace {

// One frame of the small spinner: a three-quarter arc turned by `angle`.
QIcon spinnerFrame(const QColor& color, int angle) {
  // 32 device pixels at a ratio of 2 give a 16 by 16 drawing area, so the 12-wide arc at offset 2
  // leaves room for half of its 2-wide pen on every side.
  QPixmap pixmap(32, 32);
  pixmap.setDevicePixelRatio(2.0);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive. Negating the
  // start makes a growing angle turn clockwise: 30 starts at -480, and the span stays 4320, which
  // is 270 degrees.
  painter.drawArc(QRectF(2, 2, 12, 12), -angle * 16, 270 * 16);
  return QIcon(pixmap);
}

}  // namespace

// Both buttons only end the dialog with accept or reject; the withdrawal itself is left to whoever
// reads the answer. The labels and buttons are created without a parent and become children of the
// dialog through its layout.
WithdrawConsentDialog::WithdrawConsentDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("withdraw-sync-consent-dialog"));
  setWindowTitle(kTitle);
  setModal(true);
  auto* title = new QLabel(kTitle);
  applyTextStyle(title, textStyle(TextRole::titleLarge));
  cancel_ = makeButton(QStringLiteral("Cancel"), ButtonKind::text,
                       {.objectName = QStringLiteral("cancel-withdraw-sync-consent")});
  withdraw_ = makeButton(QStringLiteral("Withdraw consent"), ButtonKind::filled,
                         {.objectName = QStringLiteral("confirm-withdraw-sync-consent")});
  applyButtonStyle(withdraw_, carveloDestructiveButtonStyle());
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(withdraw_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(withdraw_);
  auto* column = new QVBoxLayout(this);
  column->setSpacing(12);
  column->addWidget(title);
  column->addWidget(paragraphLabel(kStops));
  column->addWidget(paragraphLabel(kResume));
  column->addLayout(buttons);
}

// A null context gives a dialog without a parent. The future is taken before the dialog is
// presented and kept in a local, so nothing here touches the dialog afterwards: WA_DeleteOnClose
// lets Qt delete it once it closes.
QFuture<bool> askWithdrawConsent(QWidget* context) {
  auto* dialog = new WithdrawConsentDialog(context ? context->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QFuture<bool> answer = acceptedAnswer(dialog);
  presentFormDialog(dialog, context, 480);
  return answer;
}

SyncPrivacyPanel::SyncPrivacyPanel(std::shared_ptr<WorkspaceAccessSession> session,
                                   SyncPrivacyController::Confirm confirm, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("sync-privacy-panel"));
  // The default question captures the panel so that the dialog opens over the panel's window. The
  // controller is created as the panel's child and so goes with it.
  if (!confirm) confirm = [this] { return askWithdrawConsent(this); };
  controller_ = new SyncPrivacyController(std::move(session), std::move(confirm), this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* title = new QLabel(SyncPrivacyController::kTitle);
  applyTextStyle(title, textStyle(TextRole::titleMedium));
  column->addWidget(title);
  // Holds the badge's place between the title and the shop line, since rebuild replaces the badge
  // and could not otherwise put the new one back in the same position.
  badgeSlot_ = new QVBoxLayout;
  badgeSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(badgeSlot_);
  shop_ = selectableParagraph(QString(), QStringLiteral("sync-privacy-shop"));
  device_ = selectableParagraph(QString(), QStringLiteral("sync-privacy-device"));
  column->addWidget(shop_);
  column->addWidget(device_);
  column->addWidget(paragraphLabel(SyncPrivacyController::kExplanation, QStringLiteral("sync-privacy-explanation")));
  withdraw_ = makeButton(SyncPrivacyController::kWithdrawLabel, ButtonKind::outlined,
                         {.objectName = QStringLiteral("withdraw-sync-consent")});
  applyButtonStyle(withdraw_, carveloDestructiveOutlinedButtonStyle());
  column->addWidget(withdraw_, 0, Qt::AlignLeft);
  failure_ = paragraphLabel(QString(), QStringLiteral("sync-privacy-failure"));
  setTextColor(failure_, QColor::fromRgba(colors::error));
  failure_->hide();
  column->addWidget(failure_);

  spinner_ = new QTimer(this);
  spinner_->setInterval(80);
  // A step of 30 degrees every 80 ms makes a full turn in 12 ticks, or 960 ms; 330 wraps to 0. The
  // colour is read from the palette on each tick, so a palette change shows in the next frame.
  connect(spinner_, &QTimer::timeout, this, [this] {
    spinnerAngle_ = (spinnerAngle_ + 30) % 360;
    withdraw_->setIcon(spinnerFrame(withdraw_->palette().color(QPalette::ButtonText), spinnerAngle_));
  });
  connect(withdraw_, &QPushButton::clicked, controller_, &SyncPrivacyController::withdraw);
  connect(controller_, &SyncPrivacyController::changed, this, &SyncPrivacyPanel::rebuild);
  // Fills the widgets for the first time, as the changed signal covers only later changes. It has
  // to stay last because rebuild uses the labels, the button, the badge slot and the timer.
  rebuild();
}

bool SyncPrivacyPanel::spinning() const { return spinner_->isActive(); }

void SyncPrivacyPanel::rebuild() {
  const SyncPrivacyController& c = *controller_;
  // The badge's text and tone are fixed at creation: a new state, a new badge.
  if (!badge_ || badge_->text() != c.badgeText()) {
    // Deleting a widget also takes it out of its layout, and on the first run the pointer is null,
    // which delete ignores. A pointer got from badge() is therefore valid only until the text
    // changes.
    delete badge_;
    badge_ = new StatusBadge(c.badgeText(), c.badgeTone());
    badge_->setObjectName(QStringLiteral("sync-privacy-badge"));
    badgeSlot_->addWidget(badge_, 0, Qt::AlignLeft);
  }
  shop_->setText(c.shopLine());
  device_->setText(c.deviceLine());
  withdraw_->setVisible(c.showsWithdraw());
  // Set before the first frame is drawn, because the palette lookup below follows the button's
  // enabled or disabled state.
  withdraw_->setEnabled(c.withdrawEnabled());
  // A small spinner stands in for the icon while the withdrawal runs.
  if (c.busy() && !spinner_->isActive()) {
    // Draws a frame at once, as the first timeout comes only after 80 ms. The test for an active
    // timer keeps repeated changes during one withdrawal from restarting the interval and holding
    // the arc still.
    withdraw_->setIcon(spinnerFrame(withdraw_->palette().color(QPalette::ButtonText), spinnerAngle_));
    spinner_->start();
  } else if (!c.busy() && spinner_->isActive()) {
    // The timer stops before the icon is cleared, and no later tick can put an arc back.
    spinner_->stop();
    withdraw_->setIcon(QIcon());
  }
  const QString failure = c.failure().value_or(QString());
  failure_->setText(failure);
  failure_->setVisible(!failure.isEmpty());
}

}  // namespace carvelo
