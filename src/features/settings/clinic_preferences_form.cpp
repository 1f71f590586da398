/*
 * Builds the card where clinic and invoice preferences are edited and keeps its widgets in step
 * with ClinicPreferencesController. An edit goes from a widget's signal to the controller's
 * setValue, and the controller's changed signal brings values, errors and the message back through
 * refresh. The widgets are thus a display of controller state, and Save and Cancel call the
 * controller directly. The constructor has to create every widget before it connects changed,
 * because refresh uses them without null checks.
 */
#include "features/settings/clinic_preferences_form.h"

#include "app/app_scope.h"
#include "core/invoices/invoice_configuration.h"
#include "features/settings/clinic_preferences_controller.h"
#include "features/settings/invoice_logo_picker.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/field_message.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

// One row of the form. The key addresses the value in the controller, the entry in both widget
// maps and the object names, so it has to be unique among the rows.
struct TextPreference {
  QString key;
  QString label;
  // Handed to refuseTypingPastLimit on each edit; the constructor sets no such limit on the
  // widget.
  int maxLength;
  bool multiLine;
};

// The list order is the order of the text fields on the card. A row added here gets its label,
// field, message and edit handling from the constructor's loop without further code.
const QList<TextPreference>& textPreferences() {
  static const QList<TextPreference> rows{
      {preference_keys::clinic, QStringLiteral("Clinic name *"), kClinicNameInputLimit, false},
      {preference_keys::address, QStringLiteral("Address"), kBrandingInputLimit, true},
      {preference_keys::pan, QStringLiteral("PAN number (optional)"), kBrandingInputLimit, false},
      {preference_keys::insurance, QStringLiteral("Default insurance supporting information"), kBrandingInputLimit,
       true},
      {preference_keys::invoiceFooter, QStringLiteral("Invoice footer"), kBrandingInputLimit, false},
  };
  return rows;
}

}  // namespace

ClinicPreferencesForm::ClinicPreferencesForm(AppScope& scope, SnapshotPtr snapshot,
                                             std::shared_ptr<LogoFileDialog> logoDialog, QWidget* parent)
    : QWidget(parent), controller_(new ClinicPreferencesController(scope, std::move(snapshot), this)) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new SectionHeading(QStringLiteral("Clinic & invoice preferences")));
  column->addWidget(new InfoHint(
      QStringLiteral("Preferences apply to the current workspace. PAN and insurance supporting information do not "
                     "constitute tax certification or reimbursement approval.")));

  for (const TextPreference& row : textPreferences()) {
    auto* label = new QLabel(row.label);
    QWidget* field = nullptr;
    QPlainTextEdit* box = nullptr;
    QLineEdit* line = nullptr;
    if (row.multiLine) {
      box = new QPlainTextEdit;
      // Tab moves on to the next field instead of putting a tab character into the text, so the
      // form can be walked by keyboard.
      box->setTabChangesFocus(true);
      // Two text lines plus 16 pixels: with a line spacing of 18 the box is 18 * 2 + 16 = 52
      // pixels high.
      box->setFixedHeight(box->fontMetrics().lineSpacing() * 2 + 16);
      field = box;
    } else {
      // No maximum length on the field itself: it would cut a longer stored text.
      line = new QLineEdit;
      field = line;
    }
    const auto edited = [this, field, limit = row.maxLength, key = row.key] {
      const QString text = editorText(field);
      // The controller still holds the text from before this edit, since setValue has not run yet,
      // so both the old and the new text reach the check. A refused edit is not passed to the
      // controller.
      if (refuseTypingPastLimit(field, controller_->value(key), text, limit)) return;
      controller_->setValue(key, text);
    };
    if (box) connect(box, &QPlainTextEdit::textChanged, this, edited);
    if (line) connect(line, &QLineEdit::textChanged, this, edited);
    field->setObjectName(QStringLiteral("preference-") + row.key);
    field->setAccessibleName(row.label);
    label->setBuddy(field);
    setEditorText(field, controller_->value(row.key));
    fields_.insert(row.key, field);
    auto* fieldMessage = new FieldMessage(field);
    fieldMessage->setObjectName(QStringLiteral("preference-message-") + row.key);
    fieldMessages_.insert(row.key, fieldMessage);
    column->addWidget(label);
    column->addWidget(field);
    column->addWidget(fieldMessage);
  }

  logo_ = new InvoiceLogoPicker(
      controller_->value(preference_keys::invoiceLogo),
      [this](const QString& text) { controller_->setValue(preference_keys::invoiceLogo, text); }, true,
      std::move(logoDialog));
  column->addWidget(logo_);

  column->addWidget(new QLabel(QStringLiteral("Default Dashboard chart period")));
  period_ = new QComboBox;
  period_->setAccessibleName(QStringLiteral("Default Dashboard chart period"));
  period_->addItem(QStringLiteral("Daily"), QStringLiteral("daily"));
  period_->addItem(QStringLiteral("Monthly"), QStringLiteral("monthly"));
  period_->addItem(QStringLiteral("Yearly"), QStringLiteral("yearly"));
  // activated fires only when the user picks an entry, so the setCurrentIndex call in refresh does
  // not write back to the controller. The value passed on is the item data, such as monthly, not
  // the visible Monthly.
  connect(period_, &QComboBox::activated, this, [this](int index) {
    controller_->setValue(preference_keys::dashboardPeriod, period_->itemData(index).toString());
  });
  column->addWidget(period_);

  // Read once here; refresh reuses the flag for as long as the form lives.
  readOnly_ = !scope.workspaceWritable();
  if (readOnly_) {
    auto* notice = new QLabel(kPreferencesReadOnlyText);
    notice->setObjectName(QStringLiteral("clinic-preferences-read-only"));
    notice->setWordWrap(true);
    column->addWidget(notice);
  }

  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("clinic-preferences-message"));
  message_->setWordWrap(true);
  column->addWidget(message_);

  save_ = new QPushButton(QStringLiteral("Save preferences"));
  save_->setObjectName(QStringLiteral("save-preferences"));
  setButtonKind(save_, ButtonKind::filled);
  cancel_ = new QPushButton(QStringLiteral("Cancel changes"));
  cancel_->setObjectName(QStringLiteral("cancel-preferences"));
  setButtonKind(cancel_, ButtonKind::outlined);
  connect(save_, &QPushButton::clicked, controller_, &ClinicPreferencesController::save);
  connect(cancel_, &QPushButton::clicked, controller_, &ClinicPreferencesController::cancelChanges);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(save_);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  column->addLayout(buttons);
  // The buttons have a parent by now, through addLayout. Showing a widget without one would open
  // it as a window of its own.
  save_->setVisible(!readOnly_);
  cancel_->setVisible(!readOnly_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new VelCard(content, QMargins(20, 20, 20, 20)));

  connect(controller_, &ClinicPreferencesController::changed, this, &ClinicPreferencesForm::refresh);
  refresh();
}

// Only hands the snapshot on. The widgets change when the controller emits changed.
void ClinicPreferencesForm::setSnapshot(SnapshotPtr snapshot) { controller_->setSnapshot(std::move(snapshot)); }

void ClinicPreferencesForm::refresh() {
  // False while a save runs, and at all times in a form opened read-only.
  const bool idle = !controller_->isSaving() && !readOnly_;
  for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
    setEditorText(it.value(), controller_->value(it.key()));
    // Read-only text stays selectable and readable, not greyed out.
    if (readOnly_) {
      if (auto* line = qobject_cast<QLineEdit*>(it.value())) line->setReadOnly(true);
      if (auto* box = qobject_cast<QPlainTextEdit*>(it.value())) box->setReadOnly(true);
    } else {
      it.value()->setEnabled(idle);
    }
  }
  const QString period = controller_->value(preference_keys::dashboardPeriod);
  // findData gives 1 for monthly and -1 for a value not in the list, which leaves the box with no
  // entry selected.
  period_->setCurrentIndex(period_->findData(period));
  // Identified by its value, so it shows the value again whatever set it.
  period_->setObjectName(QStringLiteral("default-period-") + period);
  period_->setEnabled(idle);
  logo_->setValue(controller_->value(preference_keys::invoiceLogo));
  logo_->setOwnerEnabled(idle);
  for (auto it = fieldMessages_.cbegin(); it != fieldMessages_.cend(); ++it) {
    it.value()->setMessage(controller_->fieldError(it.key()));
  }
  message_->setText(controller_->message());
  message_->setVisible(!controller_->message().isEmpty());
  // Built afresh from bodyMedium each time, so the error colour goes away once the message is no
  // longer an error.
  TextStyle outcome = textStyle(TextRole::bodyMedium);
  if (controller_->messageIsError()) outcome.color = QColor::fromRgba(colors::error);
  applyTextStyle(message_, outcome);
  save_->setEnabled(idle);
  cancel_->setEnabled(idle);
}

}  // namespace carvelo
