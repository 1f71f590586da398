/*
 * Draws the customer access form and passes the user's input to its controller. The constructor
 * builds the widgets for all display modes once; refresh then rewrites their texts, visibility and
 * enabled state from the controller. Input goes one way round: a widget's signal calls the
 * controller, the controller emits changed, and refresh runs. Only the business buttons and the
 * pending-check lines are rebuilt, and only when their data differs from the last time. applyWidth
 * switches between one and two panes, and focusFirstField decides when the email field may take
 * the focus.
 */
#include "features/access/customer_access_screen.h"

#include "app/hosted_configuration.h"
#include "features/access/customer_access_controller.h"
#include "features/access/sign_out_question.h"
#include "ui/design_system/alert_announcement.h"
#include "ui/design_system/brand_logo.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/field_message.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/wrapping_check_box.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace carvelo {

namespace {

const QString kShowPassword = QStringLiteral("Show password");
const QString kHidePassword = QStringLiteral("Hide password");

// Weight and letter spacing are shared by both places that show the name; the size is 24 in the
// side panel and 20 in the narrow row.
QLabel* brandName(double size) {
  auto* name = new QLabel(QStringLiteral("CARVELO"));
  name->setObjectName(QStringLiteral("access-brand-name"));
  TextStyle style = textStyle(TextRole::titleLarge);
  style.size = size;
  style.weight = 700;
  style.letterSpacing = 0.4;
  applyTextStyle(name, style);
  return name;
}

QLabel* mutedLabel(const QString& text, const QString& objectName = QString()) {
  QLabel* label = paragraphLabel(text, objectName);
  TextStyle style = textStyle(TextRole::bodyMedium);
  style.color = QColor::fromRgba(colors::muted);
  applyTextStyle(label, style);
  return label;
}

// Tells assistive technology about a message that just appeared.
// An outlined button with two lines: the business, then its role and status.
class BusinessChoiceButton : public QPushButton {
 public:
  // The least width and height sizeHint answers, however short the two lines are.
  static constexpr int kMinimumSide = 44;

  BusinessChoiceButton(const QString& title, const QString& detail) {
    setButtonKind(this, ButtonKind::outlined);
    // The layout sits on the button itself and holds the labels, so the button's own text stays
    // empty. The size methods below therefore ask the layout.
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(16, 10, 16, 10);
    lines->setSpacing(2);
    auto* first = new QLabel(title);
    first->setObjectName(QStringLiteral("business-choice-title"));
    TextStyle titleStyle = textStyle(TextRole::titleMedium);
    titleStyle.color = QColor::fromRgba(colors::ink);
    applyTextStyle(first, titleStyle);
    auto* second = new QLabel(detail);
    second->setObjectName(QStringLiteral("business-choice-detail"));
    TextStyle detailStyle = textStyle(TextRole::bodySmall);
    detailStyle.color = QColor::fromRgba(colors::muted);
    applyTextStyle(second, detailStyle);
    for (QLabel* line : {first, second}) {
      // A label would otherwise be the widget under the pointer; this way a press on the text
      // reaches the button.
      line->setAttribute(Qt::WA_TransparentForMouseEvents);
      line->setWordWrap(true);
      setStyleRole(line, StyleRole::transparent);
      lines->addWidget(line);
    }
    // Assistive technology would find no name on a button without text, so both lines are joined
    // into one.
    setAccessibleName(title + QStringLiteral(", ") + detail);
  }

  // As large as its two lines; QPushButton's own hint knows only its text.
  QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(kMinimumSide, kMinimumSide)); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }
  // The labels wrap, so a narrower button needs more height. Without this and heightForWidth, a
  // layout would not reserve room for the extra lines.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }
};

}  // namespace

// Takes the access request address from the build's own values; the other constructor lets a
// caller give it.
CustomerAccessScreen::CustomerAccessScreen(WorkspaceAccessSession& session, QWidget* parent)
    : CustomerAccessScreen(session, hostedBuildValuesFromDefines().accessRequestAddress, parent) {}

CustomerAccessScreen::CustomerAccessScreen(WorkspaceAccessSession& session, QString accessRequestAddress,
                                           QWidget* parent)
    : QWidget(parent), controller_(new CustomerAccessController(session, std::move(accessRequestAddress), this)) {
  setObjectName(QStringLiteral("customer-access"));
  // The controller knows no widgets, so the screen supplies the question and passes itself along
  // for it.
  controller_->setAskToSignOut([this](const QString& question) { return askToSignOut(this, question); });

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  brandRow_ = makeBrandRow();
  column->addWidget(brandRow_);
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("access-title"));
  title_->setWordWrap(true);
  applyTextStyle(title_, textStyle(TextRole::headlineSmall));
  subtitle_ = mutedLabel(QString(), QStringLiteral("access-subtitle"));
  auto* heading = new QVBoxLayout;
  heading->setSpacing(4);
  heading->addWidget(title_);
  heading->addWidget(subtitle_);
  // Selectable, to be read out or copied to the operator.
  deviceId_ = mutedLabel(QString(), QStringLiteral("access-device-id"));
  // Shows the id character by character; the default format could take markup-like text for rich
  // text.
  deviceId_->setTextFormat(Qt::PlainText);
  deviceId_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  heading->addWidget(deviceId_);
  column->addLayout(heading);

  progress_ = busyBar(QStringLiteral("access-progress"));
  column->addWidget(progress_);

  QLineEdit* email = addField(column, AccessField::email, QStringLiteral("Email address"));
  email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  QLineEdit* password = addField(column, AccessField::password, QStringLiteral("Password"));
  // Tells input methods to hide the text, not to keep it for predictions and not to alter its
  // first letter.
  password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoPredictiveText);
  // A child button, not a line-edit action: actions sit askew in the theme's padded frame.
  showPassword_ = new QToolButton(password);
  showPassword_->setObjectName(QStringLiteral("access-password-visibility"));
  showPassword_->setAutoRaise(true);
  showPassword_->setCursor(Qt::ArrowCursor);
  showPassword_->setIconSize(QSize(kVisibilityIcon, kVisibilityIcon));
  showPassword_->setFixedSize(kVisibilityButton, kVisibilityButton);
  setStyleRole(showPassword_, StyleRole::transparent);
  // Reserves the button's width at the right, so a long password does not run underneath it.
  password->setTextMargins(0, 0, kVisibilityButton, 0);
  // The button is in no layout; eventFilter places it whenever the field is resized.
  password->installEventFilter(this);
  connect(showPassword_, &QToolButton::clicked, controller_, &CustomerAccessController::togglePasswordHidden);
  // Enter submits in reset mode, where the email is the only field; otherwise the password is
  // still to be filled in and gets the focus.
  connect(email, &QLineEdit::returnPressed, this, [this, password] {
    if (controller_->resetMode()) {
      controller_->submit();
    } else {
      password->setFocus(Qt::TabFocusReason);
    }
  });
  connect(password, &QLineEdit::returnPressed, controller_, &CustomerAccessController::submit);

  remember_ = new WrappingCheckBox(QStringLiteral("Remember this session"));
  remember_->setObjectName(QStringLiteral("access-remember"));
  // toggled also fires when refresh sets the box, but the controller ignores a value it already
  // holds, so no loop starts.
  connect(remember_, &QCheckBox::toggled, controller_, &CustomerAccessController::setRemember);
  column->addWidget(remember_);
  connectAndSync_ = new WrappingCheckBox(QStringLiteral("Connect and sync this device"));
  connectAndSync_->setObjectName(QStringLiteral("access-connect-and-sync"));
  connect(connectAndSync_, &QCheckBox::toggled, controller_, &CustomerAccessController::setConnectAndSync);
  column->addWidget(connectAndSync_);

  QLineEdit* businessName = addField(column, AccessField::businessName, QStringLiteral("Business name"));
  businessName->setMaxLength(kBusinessNameLimit);
  QLineEdit* address = addField(column, AccessField::address, QStringLiteral("Address (optional)"));
  address->setMaxLength(kAddressLimit);
  connect(businessName, &QLineEdit::returnPressed, address, [address] { address->setFocus(Qt::TabFocusReason); });
  connect(address, &QLineEdit::returnPressed, controller_, &CustomerAccessController::submit);

  chooser_ = new QWidget;
  chooser_->setObjectName(QStringLiteral("access-business-chooser"));
  chooserColumn_ = new QVBoxLayout(chooser_);
  chooserColumn_->setContentsMargins(0, 0, 0, 0);
  chooserColumn_->setSpacing(8);
  column->addWidget(chooser_);

  message_ = paragraphLabel(QString(), QStringLiteral("access-message"));
  column->addWidget(message_);

  // Created without a text, because the label depends on the mode; refresh fills it in and hides
  // the button while it is empty.
  primary_ = makeButton(QString(), ButtonKind::filled, {.objectName = QStringLiteral("access-primary")});
  connect(primary_, &QPushButton::clicked, controller_, &CustomerAccessController::submit);
  column->addWidget(primary_);
  resetToggle_ = makeButton(QString(), ButtonKind::text, {.objectName = QStringLiteral("access-reset-toggle")});
  connect(resetToggle_, &QPushButton::clicked, controller_, &CustomerAccessController::toggleResetMode);
  // The alignment keeps the button at its own width; without it the column would stretch it across
  // the card.
  column->addWidget(resetToggle_, 0, Qt::AlignLeft);

  // Creates deployment_, so it has to run before the next line adds that widget.
  makeDeploymentChecks();
  column->addWidget(deployment_);

  retry_ = makeButton(QString(), ButtonKind::filled, {.objectName = QStringLiteral("access-retry")});
  connect(retry_, &QPushButton::clicked, controller_, &CustomerAccessController::retry);
  column->addWidget(retry_);
  signOut_ =
      makeButton(QStringLiteral("Sign out"), ButtonKind::text, {.objectName = QStringLiteral("access-sign-out")});
  connect(signOut_, &QPushButton::clicked, controller_, &CustomerAccessController::signOut);
  column->addWidget(signOut_, 0, Qt::AlignLeft);
  supportToggle_ = makeButton(QString(), ButtonKind::text, {.objectName = QStringLiteral("access-support-toggle")});
  connect(supportToggle_, &QPushButton::clicked, controller_, &CustomerAccessController::toggleSupportDetails);
  column->addWidget(supportToggle_, 0, Qt::AlignLeft);
  supportDetails_ = mutedLabel(QString(), QStringLiteral("access-support-details"));
  // Diagnostic lines may contain angle brackets or similar signs, which must appear as they are.
  supportDetails_->setTextFormat(Qt::PlainText);
  supportDetails_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(supportDetails_);

  card_ = new VelCard(content, QMargins(24, 24, 24, 24));
  card_->setObjectName(QStringLiteral("access-card"));
  card_->setMaximumWidth(kCardMaximumWidth);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("access-form-page"));
  // The card takes the width up to its maximum; the rest goes evenly to either side.
  card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // The card claims 1000 of 1002 parts, so below its maximum width the two side stretches take
  // next to nothing.
  row->addWidget(card_, 1000);
  row->addStretch(1);
  auto* centred = new QVBoxLayout(page);
  centred->setContentsMargins(24, 24, 24, 24);
  // Together with the stretch after the row this centres the card vertically. When the form is
  // taller than the area, both shrink away and the page scrolls.
  centred->addStretch();
  centred->addLayout(row);
  centred->addStretch();

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("access-form-area"));
  // The page follows the width of the area, so the card and its wrapping labels adapt to it. This
  // matters because the horizontal scroll bar is switched off below.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Its fields take the focus; the area itself only scrolls.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(page);
  // Exactly one third and two thirds, whatever each pane would like.
  scroll_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

  brandPanel_ = makeBrandPanel();
  auto* panes = new QHBoxLayout(this);
  panes->setContentsMargins(0, 0, 0, 0);
  panes->setSpacing(0);
  // With both panes ignoring their width hints, the factors alone decide: a width of 1200 in
  // two-pane layout gives 400 and 800. A hidden panel leaves the whole width to the form.
  panes->addWidget(brandPanel_, 1);
  panes->addWidget(scroll_, 2);

  // Connected only after all widgets exist, since refresh touches nearly every one of them.
  connect(controller_, &CustomerAccessController::changed, this, &CustomerAccessScreen::refresh);
  // Clearing in code does not emit textEdited, so this is not reported back to the controller as
  // typing.
  connect(controller_, &CustomerAccessController::passwordTaken, this, [password] { password->clear(); });
  // Sets the panes for the current width before the first refresh. Neither call moves the focus
  // yet, because the screen is not visible; showEvent makes up for that.
  applyWidth(width());
  refresh();
}

CustomerAccessScreen::~CustomerAccessScreen() = default;

QWidget* CustomerAccessScreen::makeBrandPanel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("access-brand-panel"));
  setStyleRole(panel, StyleRole::appBar);
  // Makes the layout disregard the panel's preferred width, so the logo and name cannot shift the
  // split between the panes.
  panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch();
  column->addWidget(brandLogo(56), 0, Qt::AlignHCenter);
  column->addWidget(brandName(24), 0, Qt::AlignHCenter);
  column->addStretch();
  return panel;
}

// Stands in for the side panel at narrow widths; applyWidth shows one or the other. The stretch at
// the end keeps the logo and name at the left.
QWidget* CustomerAccessScreen::makeBrandRow() {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("access-brand-row"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(brandLogo(40));
  QLabel* name = brandName(20);
  setTextColor(name, QColor::fromRgba(colors::primary));
  layout->addWidget(name);
  layout->addStretch();
  return row;
}

// Puts caption, input and message into one box, so refresh shows or hides a whole field with a
// single call. The three maps must hold the same keys: refresh walks fields_ and uses what the
// other two return without a null test.
QLineEdit* CustomerAccessScreen::addField(QVBoxLayout* column, AccessField field, const QString& caption) {
  auto* edit = new QLineEdit;
  static const QMap<AccessField, QString> names{
      {AccessField::email, QStringLiteral("access-email")},
      {AccessField::password, QStringLiteral("access-password")},
      {AccessField::businessName, QStringLiteral("access-business-name")},
      {AccessField::address, QStringLiteral("access-address")},
  };
  edit->setObjectName(names.value(field));
  // textEdited reports only the user's own changes. With textChanged, texts written by refresh
  // would come back to the controller as input.
  connect(edit, &QLineEdit::textEdited, controller_,
          [this, field](const QString& text) { controller_->setText(field, text); });
  auto* box = new QWidget;
  auto* stack = new QVBoxLayout(box);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  stack->addWidget(captionedField(caption, edit));
  auto* message = new FieldMessage(edit);
  message->setObjectName(names.value(field) + QStringLiteral("-message"));
  stack->addWidget(message);
  column->addWidget(box);
  fields_.insert(field, edit);
  fieldMessages_.insert(field, message);
  fieldBoxes_.insert(field, box);
  return edit;
}

void CustomerAccessScreen::makeDeploymentChecks() {
  deployment_ = new QWidget;
  deployment_->setObjectName(QStringLiteral("access-deployment-checks"));
  auto* column = new QVBoxLayout(deployment_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // A layout of its own for the lines, so refreshDeployment can empty it without touching the
  // consent box below.
  deploymentLines_ = new QVBoxLayout;
  deploymentLines_->setSpacing(4);
  column->addLayout(deploymentLines_);
  consent_ = new WrappingCheckBox(QStringLiteral("Allow this device to sync with this shop"));
  consent_->setObjectName(QStringLiteral("access-consent"));
  // Only the user's click asks; the box then shows what the session holds.
  connect(consent_, &QCheckBox::clicked, controller_, &CustomerAccessController::changeConsent);
  consentDetail_ =
      mutedLabel(QStringLiteral("Keeps this device in step with your shop."), QStringLiteral("access-consent-detail"));
  // The detail is a separate label, so it is attached to the box for those who hear the box read
  // out.
  consent_->setAccessibleDescription(consentDetail_->text());
  auto* box = new QVBoxLayout;
  box->setSpacing(0);
  box->addWidget(consent_);
  box->addWidget(consentDetail_);
  column->addLayout(box);
}

// Finds a button by the object name refreshChooser gives it, "business-" followed by the shop id.
// Returns null when that shop has no button now.
QPushButton* CustomerAccessScreen::businessButton(const QString& shopId) const {
  return chooser_->findChild<QPushButton*>(QStringLiteral("business-") + shopId, Qt::FindDirectChildrenOnly);
}

// Writes the complete state each time rather than only what changed, so it can run after any
// signal and needs no knowledge of the cause.
void CustomerAccessScreen::refresh() {
  const CustomerAccessController& flow = *controller_;
  const AccessDisplayMode mode = flow.displayMode();
  // True while no action runs. It enables or disables the inputs and action buttons together; the
  // support toggle stays usable, as it only opens text already held.
  const bool idle = !flow.busy();

  const AccessHeading heading = flow.heading();
  title_->setText(heading.title);
  subtitle_->setText(heading.subtitle);
  deviceId_->setText(flow.deviceIdText());
  deviceId_->setVisible(!flow.deviceIdText().isEmpty());
  progress_->setVisible(flow.showsProgress());

  const QList<AccessField> shown = flow.shownFields();
  for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
    // Hidden fields are brought up to date as well, so a field that comes back already has its
    // text and enabled state.
    keepText(it.value(), flow.text(it.key()));
    it.value()->setEnabled(idle);
    fieldBoxes_.value(it.key())->setVisible(shown.contains(it.key()));
    fieldMessages_.value(it.key())->setMessage(flow.fieldMessage(it.key()));
  }
  QLineEdit* password = fields_.value(AccessField::password);
  password->setEchoMode(flow.passwordHidden() ? QLineEdit::Password : QLineEdit::Normal);
  showPassword_->setIcon(
      lineIcon(flow.passwordHidden() ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), kVisibilityIcon,
               QColor::fromRgba(colors::muted)));
  showPassword_->setToolTip(flow.passwordHidden() ? kShowPassword : kHidePassword);
  // The button shows only an icon, so the tool tip's words also serve as its accessible name.
  showPassword_->setAccessibleName(showPassword_->toolTip());
  showPassword_->setEnabled(idle);

  remember_->setVisible(flow.showsPasswordOptions());
  remember_->setChecked(flow.remember());
  remember_->setEnabled(idle);
  connectAndSync_->setVisible(flow.showsConnectAndSync());
  connectAndSync_->setChecked(flow.connectAndSync());
  connectAndSync_->setEnabled(idle);

  // Runs before the chooser's visibility is set, so it appears with its buttons already in place.
  refreshChooser();
  chooser_->setVisible(flow.showsChooser());
  chooser_->setEnabled(idle);

  // Must be compared before the label takes the new text. An unchanged message is not announced at
  // each refresh, yet the same failure twice in a row is: starting an action clears the message,
  // so the label is empty in between.
  const bool newMessage = flow.message() != message_->text();
  message_->setText(flow.message());
  message_->setVisible(!flow.message().isEmpty());
  if (newMessage) announce(message_);

  primary_->setText(flow.primaryLabel());
  primary_->setVisible(!flow.primaryLabel().isEmpty());
  primary_->setEnabled(idle);
  resetToggle_->setText(flow.resetToggleLabel());
  resetToggle_->setVisible(!flow.resetToggleLabel().isEmpty());
  resetToggle_->setEnabled(idle);

  refreshDeployment();
  deployment_->setVisible(flow.showsDeploymentChecks());

  retry_->setText(flow.retryLabel());
  retry_->setVisible(!flow.retryLabel().isEmpty());
  retry_->setEnabled(idle);
  signOut_->setVisible(flow.showsSignOut());
  signOut_->setEnabled(idle);
  supportToggle_->setText(flow.supportDetailsLabel());
  supportToggle_->setVisible(flow.showsSupportDetails());
  supportDetails_->setText(flow.supportDetailsText());
  supportDetails_->setVisible(flow.showsSupportDetails() && flow.supportDetailsOpen());

  // hasShownMode_ makes the first refresh count as a change. Later refreshes in the same mode,
  // such as after a ticked box, do not try to move the focus.
  const bool modeChanged = !hasShownMode_ || shownMode_ != mode;
  shownMode_ = mode;
  hasShownMode_ = true;
  if (modeChanged) focusFirstField();
}

void CustomerAccessScreen::refreshChooser() {
  // Outside the chooser the list is taken as empty, which removes the old buttons once the state
  // has moved on.
  const QList<BusinessChoice> businesses =
      controller_->showsChooser() ? controller_->session().businesses() : QList<BusinessChoice>();
  // Holds the four values that feed a button's id and texts, so two businesses give eight entries;
  // a change in any of them rebuilds the list.
  QStringList key;
  for (const BusinessChoice& business : businesses) {
    key << business.shopId << business.businessName.value_or(QString()) << business.role << business.status;
  }
  // Changes elsewhere, such as an action starting, leave the existing buttons in place.
  if (key == chooserKey_) return;
  chooserKey_ = key;
  // takeAt only detaches the layout item. The button still belongs to chooser_ and would stay on
  // screen, so widget and item are both deleted.
  while (QLayoutItem* item = chooserColumn_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const BusinessChoice& business : businesses) {
    auto* button = new BusinessChoiceButton(
        businessChoiceTitle(business.shopId, business.businessName.value_or(QString())),
        businessRoleLabel(business.role) + QStringLiteral(" \u00b7 ") + businessStatusLabel(business.status));
    button->setObjectName(QStringLiteral("business-") + business.shopId);
    // The id is captured by value, because the local list is gone by the time of a click.
    connect(button, &QPushButton::clicked, controller_,
            [this, shopId = business.shopId] { controller_->chooseBusiness(shopId); });
    chooserColumn_->addWidget(button);
  }
}

void CustomerAccessScreen::refreshDeployment() {
  const QStringList lines =
      controller_->showsDeploymentChecks() ? controller_->session().pendingDeploymentApprovals() : QStringList();
  // Unlike refreshChooser this does not return early on equal lines: the consent box below has to
  // be updated every time.
  if (lines != deploymentKey_) {
    deploymentKey_ = lines;
    while (QLayoutItem* item = deploymentLines_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const QString& line : lines)
      deploymentLines_->addWidget(paragraphLabel(line, QStringLiteral("access-pending-check")));
  }
  // The second line stands under the box's text, as part of it.
  consentDetail_->setContentsMargins(consent_->textLeft(), 0, 0, 0);
  // Setting the state in code emits toggled but not clicked, so it does not reach changeConsent as
  // a user's choice.
  consent_->setChecked(controller_->session().consentGiven());
  consent_->setEnabled(controller_->consentEnabled());
}

bool CustomerAccessScreen::eventFilter(QObject* watched, QEvent* event) {
  QLineEdit* password = fields_.value(AccessField::password);
  if (watched == password && event->type() == QEvent::Resize) {
    // Square, inside the field's frame however tall the field is.
    const int side = std::clamp(password->height() - 4, 1, kVisibilityButton);
    showPassword_->setFixedSize(side, side);
    // Keeps 4 pixels to the right edge and centres vertically: with a side of 36 in a field of 300
    // by 40, the button lands at 260, 2.
    showPassword_->move(password->width() - side - 4, (password->height() - side) / 2);
  }
  // The event is only observed, not consumed, so the field still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void CustomerAccessScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyWidth(event->size().width());
}

void CustomerAccessScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus requests made while the screen was hidden were dropped by the visibility test in
  // focusFirstField, so they are repeated here.
  focusFirstField();
}

// Exactly one of the two brand widgets is switched on, so the name never appears twice. A width
// equal to kTwoPaneWidth already counts as two panes.
void CustomerAccessScreen::applyWidth(int width) {
  const bool twoPane = width >= kTwoPaneWidth;
  const bool changed = twoPane != twoPane_;
  twoPane_ = twoPane;
  brandPanel_->setVisible(twoPane);
  brandRow_->setVisible(!twoPane);
  // twoPane_ is stored by now, as focusFirstField reads it. Widening can bring the focus to the
  // form; narrowing has no effect there.
  if (changed) focusFirstField();
}

void CustomerAccessScreen::focusFirstField() {
  // Reset mode counts as the sign-in form too, and the email field is shown in both.
  if (!twoPane_ || !isVisible() || controller_->displayMode() != AccessDisplayMode::signInForm) return;
  // Never away from where the user already is on this screen.
  const QWidget* focused = QApplication::focusWidget();
  // A focused widget that is hidden or lies outside this screen does not hold the focus back.
  if (focused && focused->isVisible() && isAncestorOf(focused)) return;
  fields_.value(AccessField::email)->setFocus(Qt::OtherFocusReason);
}

}  // namespace carvelo
