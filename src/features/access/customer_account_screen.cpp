/*
 * Lays out the account page and mirrors its controller's state. A click starts the controller's
 * sign-out, the controller calls back through the asker when work still waits, and each changed()
 * signal runs rebuild, which sets the failure text and the button from the two flags. The page
 * keeps no sign-out state of its own.
 */
#include "features/access/customer_account_screen.h"

#include "features/access/sign_out_question.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace carvelo {

CustomerAccountScreen::CustomerAccountScreen(std::shared_ptr<WorkspaceAccessSession> session, QWidget* parent)
    : QWidget(parent), controller_(new CustomerAccountController(std::move(session), this)) {
  setObjectName(QStringLiteral("customer-account-screen"));
  // Set before the button is connected, because a sign-out without an asker ends with the user
  // still signed in.
  controller_->setAskToSignOut([this](const QString& question) { return askToSignOut(this, question); });
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* title = new QLabel(CustomerAccountController::kTitle);
  title->setObjectName(QStringLiteral("account-title"));
  applyTextStyle(title, textStyle(TextRole::headlineSmall));
  column->addWidget(title);
  column->addWidget(paragraphLabel(CustomerAccountController::kRecordsStay, QStringLiteral("account-records-stay")));
  failure_ = paragraphLabel(CustomerAccountController::kSignOutFailed, QStringLiteral("account-sign-out-failed"));
  setTextColor(failure_, QColor::fromRgba(colors::error));
  failure_->hide();
  column->addWidget(failure_);
  signOut_ = makeButton(CustomerAccountController::kSignOutLabel, ButtonKind::outlined,
                        {.objectName = QStringLiteral("account-sign-out")});
  column->addWidget(signOut_, 0, Qt::AlignLeft);
  column->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(QStringLiteral("account"), content));

  connect(signOut_, &QPushButton::clicked, controller_, &CustomerAccountController::signOut);
  connect(controller_, &CustomerAccountController::changed, this, &CustomerAccountScreen::rebuild);
  rebuild();
}

void CustomerAccountScreen::rebuild() {
  const bool wasHidden = failure_->isHidden();
  failure_->setVisible(controller_->signOutFailed());
  // Alerts screen readers only when the text goes from hidden to shown. isHidden reads the label's
  // own flag, while isVisible also needs the page on screen. A new attempt clears the failure and
  // hides the label, so a second failure is announced again.
  if (wasHidden && !failure_->isHidden() && failure_->isVisible()) {
    QAccessibleEvent event(failure_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
  signOut_->setEnabled(!controller_->busy());
}

}  // namespace carvelo
