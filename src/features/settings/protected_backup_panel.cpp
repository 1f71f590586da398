/*
 * Lays out the backup and recovery controls and mirrors the controller's state in them. Edits and
 * clicks go straight to the controller; its changed() signal leads back to refresh(), which reads
 * the state anew and sets texts, visibility and enabled flags. The panel makes no decisions about
 * an operation and keeps no copy of its state. The passphrase fields are the exception that needs
 * care: they hold text of their own, which has to be emptied both when the controller clears its
 * copy and when the panel is destroyed.
 */
#include "features/settings/protected_backup_panel.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/text_labels.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace carvelo {

// The controller is a child of the panel, so Qt deletes it after the panel's own destructor body
// has run. Closing the panel during an operation is allowed, as the controller's shared state
// carries that operation to its end.
ProtectedBackupPanel::ProtectedBackupPanel(ProtectedBackupServices services, QWidget* parent)
    : QWidget(parent), controller_(new ProtectedBackupController(std::move(services), this)) {
  setObjectName(QStringLiteral("protected-backup-panel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  column->addWidget(subheadingLabel(QStringLiteral("Encrypted backup")));
  column->addWidget(paragraphLabel(QStringLiteral(
      "Save a portable encrypted copy of this local workspace. Use a long, unique passphrase: "
      "it cannot be recovered. Recovery below never overwrites or activates a workspace. Exported documents are "
      "never automatically deleted.")));
  backupPassphrase_ = passphraseField(QStringLiteral("Backup passphrase"), QStringLiteral("backup-passphrase"));
  confirmation_ = passphraseField(QStringLiteral("Confirm passphrase"), QStringLiteral("backup-confirmation"));
  column->addWidget(backupPassphrase_);
  column->addWidget(confirmation_);
  // Made without a label because refresh() sets the text according to whether an operation is
  // running.
  export_ = new QPushButton;
  export_->setObjectName(QStringLiteral("export-encrypted-backup"));
  setButtonKind(export_, ButtonKind::filled);
  setButtonIcon(export_, QStringLiteral("save_outlined"));
  // The click needs no check here: the controller ignores it while busy and validates the
  // passphrases itself.
  connect(export_, &QPushButton::clicked, controller_, &ProtectedBackupController::exportBackup);
  column->addWidget(export_, 0, Qt::AlignLeft);

  column->addWidget(subheadingLabel(QStringLiteral("Recover for inspection")));
  column->addWidget(paragraphLabel(QStringLiteral(
      "Validate an encrypted backup in separate private staging, then explicitly choose whether to keep it as an "
      "inspection-only workspace. Original device identity, restrictions and unsynced records are preserved, not "
      "authorized. No credentials are restored and no sync is started. Only a size-bounded encrypted copy of the "
      "chosen backup is read into private staging.")));
  originalPassphrase_ =
      passphraseField(QStringLiteral("Original backup passphrase"), QStringLiteral("original-backup-passphrase"));
  column->addWidget(originalPassphrase_);
  inspect_ = new QPushButton(QStringLiteral("Open backup and preview"));
  inspect_->setObjectName(QStringLiteral("open-backup-preview"));
  setButtonKind(inspect_, ButtonKind::outlined);
  setButtonIcon(inspect_, QStringLiteral("folder_open_outlined"));
  connect(inspect_, &QPushButton::clicked, controller_, &ProtectedBackupController::inspectBackup);
  column->addWidget(inspect_, 0, Qt::AlignLeft);

  // The summary, the retention choice and both buttons share one container, so a single visibility
  // switch shows or hides them with the preview.
  previewBox_ = new QWidget;
  previewBox_->setObjectName(QStringLiteral("recovery-preview"));
  auto* preview = new QVBoxLayout(previewBox_);
  preview->setContentsMargins(0, 0, 0, 0);
  summary_ = paragraphLabel(QString());
  summary_->setObjectName(QStringLiteral("recovery-summary"));
  preview->addWidget(summary_);
  preview->addWidget(new QLabel(QStringLiteral("Owned recovery retention")));
  retention_ = new QComboBox;
  retention_->setObjectName(QStringLiteral("recovery-retention"));
  retention_->setAccessibleName(QStringLiteral("Owned recovery retention"));
  // The item data carries the number of copies to keep, with 0 standing for no limit. refresh()
  // finds the entry by this data and not by position, so entries can be reordered, but a value
  // missing from the list would leave nothing selected.
  retention_->addItem(QStringLiteral("Keep all (default)"), 0);
  retention_->addItem(QStringLiteral("Keep latest 3 validated copies"), 3);
  retention_->addItem(QStringLiteral("Keep latest 5 validated copies"), 5);
  // `activated` fires for the user's choice only. With `currentIndexChanged`, the
  // setCurrentIndex() call in refresh() would report back to the controller as if the user had
  // chosen again.
  connect(retention_, &QComboBox::activated, this, [this](int index) {
    const int keep = retention_->itemData(index).toInt();
    // Translates the 0 entry to an empty optional, the controller's form of keeping all; 3 and 5
    // pass through as they are.
    controller_->setRetention(keep == 0 ? std::nullopt : std::optional<int>(keep));
  });
  preview->addWidget(retention_);
  preview->addWidget(paragraphLabel(QStringLiteral(
      "Applies only when keeping a recovery in this session. Never deletes active/source workspaces or exported "
      "backups.")));
  retain_ = new QPushButton(QStringLiteral("Choose this workspace for inspection only"));
  retain_->setObjectName(QStringLiteral("retain-recovery"));
  setButtonKind(retain_, ButtonKind::filled);
  connect(retain_, &QPushButton::clicked, controller_, &ProtectedBackupController::retainRecovery);
  discard_ = new QPushButton(QStringLiteral("Discard preview"));
  discard_->setObjectName(QStringLiteral("discard-preview"));
  setButtonKind(discard_, ButtonKind::text);
  applyButtonStyle(discard_, carveloDestructiveTextButtonStyle());
  connect(discard_, &QPushButton::clicked, controller_, &ProtectedBackupController::discardPreview);
  preview->addWidget(retain_, 0, Qt::AlignLeft);
  preview->addWidget(discard_, 0, Qt::AlignLeft);
  column->addWidget(previewBox_);

  // Separate from the preview container, because a successful retain removes the preview at the
  // moment this path appears.
  retainedBox_ = new QWidget;
  auto* retained = new QVBoxLayout(retainedBox_);
  retained->setContentsMargins(0, 0, 0, 0);
  retained->addWidget(new QLabel(QStringLiteral("Chosen inspection workspace (not active):")));
  retainedPath_ = new QLabel;
  retainedPath_->setObjectName(QStringLiteral("retained-recovery-path"));
  // Lets the user select and copy the path with the mouse or the keyboard.
  retainedPath_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  retainedPath_->setWordWrap(true);
  retained->addWidget(retainedPath_);
  column->addWidget(retainedBox_);

  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("backup-progress"));
  progress_->setAccessibleName(QStringLiteral("Backup progress"));
  // Matches the whole percentages that the controller reports.
  progress_->setRange(0, 100);
  column->addWidget(progress_);

  message_ = paragraphLabel(QString());
  message_->setObjectName(QStringLiteral("backup-message"));
  column->addWidget(message_);

  // The fields follow the controller, which clears them when an operation
  // starts; edits go straight to it.
  connect(backupPassphrase_, &QLineEdit::textChanged, controller_, &ProtectedBackupController::setBackupPassphrase);
  connect(confirmation_, &QLineEdit::textChanged, controller_, &ProtectedBackupController::setConfirmation);
  connect(originalPassphrase_, &QLineEdit::textChanged, controller_, &ProtectedBackupController::setOriginalPassphrase);
  // The passphrase setters do not emit changed(), so typing does not cause a refresh, and text set
  // by refresh() cannot start a loop.
  connect(controller_, &ProtectedBackupController::changed, this, &ProtectedBackupPanel::refresh);
  // Gives the initial state: until this call the export button has no text, and the preview, path,
  // progress and message are not yet hidden.
  refresh();
}

ProtectedBackupPanel::~ProtectedBackupPanel() {
  // The fields hold passphrases: empty them before they go.
  for (QLineEdit* field : {backupPassphrase_, confirmation_, originalPassphrase_}) {
    // Clearing would otherwise emit textChanged into the controller. Its copies are wiped
    // separately by its own destructor.
    field->blockSignals(true);
    field->clear();
  }
}

// The label serves as both placeholder and accessible name, since the field has no caption beside
// it. The caller adds the field to the layout, which gives it a parent.
QLineEdit* ProtectedBackupPanel::passphraseField(const QString& label, const QString& name) {
  auto* field = new QLineEdit;
  field->setObjectName(name);
  field->setPlaceholderText(label);
  field->setAccessibleName(label);
  field->setEchoMode(QLineEdit::Password);
  field->setMaxLength(ProtectedBackupController::kPassphraseMax);
  return field;
}

// Safe to repeat, since it derives the display from the controller alone and changes nothing there
// by intent. It runs once at construction and then on each changed() signal.
void ProtectedBackupPanel::refresh() {
  const bool idle = !controller_->isBusy();
  // An operation takes the passphrases out of the controller before it announces itself, so these
  // lines empty the matching fields as soon as it starts or is refused.
  keepText(backupPassphrase_, controller_->backupPassphrase());
  keepText(confirmation_, controller_->confirmation());
  keepText(originalPassphrase_, controller_->originalPassphrase());
  for (QWidget* control :
       {static_cast<QWidget*>(backupPassphrase_), static_cast<QWidget*>(confirmation_),
        static_cast<QWidget*>(originalPassphrase_), static_cast<QWidget*>(export_), static_cast<QWidget*>(inspect_),
        static_cast<QWidget*>(retention_), static_cast<QWidget*>(retain_), static_cast<QWidget*>(discard_)}) {
    // Disabling the fields too keeps the user from typing a passphrase in the middle of an
    // operation. The preview's controls stay visible but cannot be used until it ends.
    control->setEnabled(idle);
  }
  export_->setText(idle ? QStringLiteral("Export encrypted backup") : QStringLiteral("Encrypting\u2026"));

  const RecoveryPreviewPtr preview = controller_->preview();
  previewBox_->setVisible(preview != nullptr);
  // Without a preview the old text stays in the label, hidden along with its container.
  if (preview) summary_->setText(recoverySummaryLines(preview->summary()).join(QLatin1Char('\n')));
  const std::optional<int> keep = controller_->retention();
  // Selects the entry by its data: no limit becomes 0 and gives the first entry, and 3 gives the
  // second.
  retention_->setCurrentIndex(retention_->findData(keep.value_or(0)));

  const std::optional<RecoveredWorkspace> retained = controller_->retainedWorkspace();
  retainedBox_->setVisible(retained.has_value());
  retainedPath_->setText(retained ? retained->path : QString());

  const std::optional<int> progress = controller_->progress();
  // The bar is hidden until the first percentage arrives and again once the operation finishes.
  // Retaining reports no progress, so the bar stays hidden for it.
  progress_->setVisible(progress.has_value());
  progress_->setValue(progress.value_or(0));

  const std::optional<QString> message = controller_->message();
  message_->setText(message.value_or(QString()));
  message_->setVisible(message.has_value());
}

}  // namespace carvelo
