/*
 * Lays out the identity card and keeps it in step with its controller. Edits and clicks go
 * straight to controller slots; the controller answers with changed, and rebuild then rereads its
 * whole state into the widgets. The signed-out form and the signed-in details both exist from the
 * start and are only shown or hidden. The password travels in both directions: typing sends it to
 * the controller, and passwordCleared empties the field.
 */
#include "features/sync/auth_session_panel.h"

#include "ui/design_system/alert_announcement.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

// Tells assistive technology about a message that just appeared.
// Shows `text` when there is one; announces it when it is new.
void showMessage(QLabel* label, const QString& text, bool live) {
  // Compared before setText, which would make the two equal.
  const bool fresh = label->text() != text;
  label->setText(text);
  label->setVisible(!text.isEmpty());
  // Rebuilds are frequent, so an unchanged message stays silent: an error already on show is not
  // read out again when the email is edited. Once the text has been emptied, the same error counts
  // as new.
  if (fresh && live && !text.isEmpty()) announce(label);
}

}  // namespace

// The controller is a child of the panel, so Qt deletes it with the panel.
AuthSessionPanel::AuthSessionPanel(IdentitySession& identity, AuthSessionController::DeviceRequest request,
                                   QWidget* parent)
    : QWidget(parent), controller_(new AuthSessionController(identity, std::move(request), this)) {
  setObjectName(QStringLiteral("auth-session-panel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* title = new QLabel(AuthSessionController::kTitle);
  applyTextStyle(title, textStyle(TextRole::titleMedium));
  column->addWidget(title);
  column->addWidget(paragraphLabel(AuthSessionController::kIntro));

  signedOut_ = new QWidget;
  auto* form = new QVBoxLayout(signedOut_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(8);
  email_ = new QLineEdit;
  email_->setObjectName(QStringLiteral("auth-email"));
  // Hints steer input methods such as on-screen keyboards; they do not check that the text is an
  // address.
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  password_ = new QLineEdit;
  password_->setObjectName(QStringLiteral("auth-password"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                                 Qt::ImhNoPredictiveText);
  form->addWidget(captionedField(QStringLiteral("Email"), email_));
  form->addWidget(captionedField(QStringLiteral("Password"), password_));
  signIn_ = makeButton(QStringLiteral("Sign in"), ButtonKind::filled, {.objectName = QStringLiteral("auth-sign-in")});
  restore_ = makeButton(QStringLiteral("Restore session"), ButtonKind::outlined,
                        {.objectName = QStringLiteral("auth-restore")});
  reset_ = makeButton(QStringLiteral("Send password reset email"), ButtonKind::text,
                      {.objectName = QStringLiteral("auth-reset")});
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  for (QPushButton* button : {signIn_, restore_, reset_}) buttons->addWidget(button);
  buttons->addStretch();
  form->addLayout(buttons);
  column->addWidget(signedOut_);

  signedIn_ = new QWidget;
  auto* identityColumn = new QVBoxLayout(signedIn_);
  identityColumn->setContentsMargins(0, 0, 0, 0);
  identityColumn->setSpacing(6);
  // Starts empty; rebuild fills in the line with the uid.
  uid_ = selectableParagraph(QString(), QStringLiteral("auth-signed-in"));
  identityColumn->addWidget(uid_);
  identityColumn->addWidget(paragraphLabel(AuthSessionController::kNotMembership));
  expired_ = paragraphLabel(AuthSessionController::kExpired, QStringLiteral("auth-expired"));
  setTextColor(expired_, statusToneColor(StatusTone::warning));
  identityColumn->addWidget(expired_);
  request_ = makeButton(AuthSessionController::kRequestLabel, ButtonKind::outlined,
                        {.objectName = QStringLiteral("auth-request-device")});
  identityColumn->addWidget(request_, 0, Qt::AlignLeft);
  column->addWidget(signedIn_);

  // Placed outside both groups, so a saved session can be cleared even while nobody is signed in.
  signOut_ = makeButton(AuthSessionController::kSignOutLabel, ButtonKind::text,
                        {.objectName = QStringLiteral("auth-sign-out")});
  column->addWidget(signOut_, 0, Qt::AlignLeft);
  progress_ = busyBar(QStringLiteral("auth-progress"));
  column->addWidget(progress_);
  error_ = paragraphLabel(QString(), QStringLiteral("auth-error"));
  setTextColor(error_, QColor::fromRgba(colors::error));
  requestFailure_ = paragraphLabel(QString(), QStringLiteral("auth-request-failure"));
  setTextColor(requestFailure_, QColor::fromRgba(colors::error));
  resetNotice_ = paragraphLabel(QString(), QStringLiteral("auth-reset-notice"));
  // Hidden until rebuild has a text for them, so empty messages take no room in the column.
  for (QLabel* label : {error_, requestFailure_, resetNotice_}) {
    label->hide();
    column->addWidget(label);
  }

  // textEdited fires for the user's edits only. Text set on the fields by code does not reach the
  // controller and must be given to it separately.
  connect(email_, &QLineEdit::textEdited, controller_, &AuthSessionController::setEmail);
  connect(password_, &QLineEdit::textEdited, controller_, &AuthSessionController::setPassword);
  // Return in the password field does the same as the sign-in button.
  connect(password_, &QLineEdit::returnPressed, controller_, &AuthSessionController::signIn);
  connect(signIn_, &QPushButton::clicked, controller_, &AuthSessionController::signIn);
  connect(restore_, &QPushButton::clicked, controller_, &AuthSessionController::restore);
  connect(reset_, &QPushButton::clicked, controller_, &AuthSessionController::sendPasswordReset);
  connect(request_, &QPushButton::clicked, controller_, &AuthSessionController::requestDeviceAuthorization);
  connect(signOut_, &QPushButton::clicked, controller_, &AuthSessionController::signOut);
  // Clearing the field does not emit textEdited, so this does not loop back into setPassword.
  connect(controller_, &AuthSessionController::passwordCleared, password_, &QLineEdit::clear);
  connect(controller_, &AuthSessionController::changed, this, &AuthSessionPanel::rebuild);
  // The first fill, after all widgets and connections exist.
  rebuild();
}

// The fields are still alive here, since Qt deletes child widgets after this body has run. The
// controller empties its own copy in its destructor.
AuthSessionPanel::~AuthSessionPanel() {
  // The password leaves the field before the field goes.
  password_->clear();
  email_->clear();
}

// Sets every changing widget from the controller without regard to what changed, so it can run any
// number of times. A new piece of controller state needs a line here to become visible.
void AuthSessionPanel::rebuild() {
  const AuthSessionController& c = *controller_;
  const bool signedIn = c.signedIn();
  signedOut_->setVisible(!signedIn);
  signedIn_->setVisible(signedIn);
  // The element type is spelled out because the list mixes line edits and buttons, from which no
  // common type is deduced.
  for (QWidget* control : std::initializer_list<QWidget*>{email_, password_, signIn_, restore_, reset_, signOut_}) {
    control->setEnabled(c.controlsEnabled());
  }
  uid_->setText(c.signedInLine());
  expired_->setVisible(c.showsExpired());
  request_->setVisible(c.showsRequestButton());
  // Set apart from the controls above, since it also depends on a fresh identity and on no request
  // being under way.
  request_->setEnabled(c.requestEnabled());
  progress_->setVisible(c.showsProgress());
  showMessage(error_, c.lastError(), true);
  // Shown without an announcement, unlike the error and the reset notice.
  showMessage(requestFailure_, c.requestFailure().value_or(QString()), false);
  showMessage(resetNotice_, c.resetNotice().value_or(QString()), true);
}

}  // namespace carvelo
