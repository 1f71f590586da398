/*
 * Builds the settings page in one of two forms, chosen once in the constructor by the kind of
 * workspace, and keeps it in step with the dashboard's load state. Both forms go through
 * settingsPage(), which leaves a slot at the bottom for the preferences. From then on, changes of
 * the dashboard or of the demo reset lead to the refresh methods, which read the current state
 * afresh and adjust the widgets to it. The form must be built before any refresh runs, because the
 * refresh methods use the slot, the labels and the reset controller without checking them.
 */
#include "features/settings/settings_screen.h"

#include "app/app_scope.h"
#include "app/async_value.h"
#include "app/mode_repository.h"
#include "app/workspace_access_session.h"
#include "features/settings/clinic_preferences_controller.h"
#include "features/settings/clinic_preferences_form.h"
#include "features/settings/demo_reset_dialog.h"
#include "features/settings/file_dialog_backup_source_picker.h"
#include "features/settings/logo_file_dialog.h"
#include "features/settings/protected_backup_panel.h"
#include "features/settings/sync_privacy_panel.h"
#include "features/shared/failure_sentences.h"
#include "features/shared/native_document_exporter.h"
#include "ui/design_system/alert_announcement.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/vel_card.h"

#include <QAccessible>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace carvelo {

namespace {

QWidget* card(QWidget* content) { return new VelCard(content, QMargins(20, 20, 20, 20)); }

// Tells assistive technology about a message that just appeared.
// The system dialogs open over `screen`.
SettingsScreenServices withDefaults(SettingsScreenServices services, QWidget* screen) {
  // Only empty entries are filled, so a caller can replace one service and keep the defaults for
  // the rest. An empty confirmReset passes through as it is; buildDemoForm() supplies its
  // fallback.
  if (!services.exporter) services.exporter = documentExporterProvider();
  if (!services.backupPicker) services.backupPicker = std::make_shared<FileDialogBackupSourcePicker>(screen);
  if (!services.logoDialog) services.logoDialog = std::make_shared<NativeLogoFileDialog>();
  if (!services.supportDirectory) services.supportDirectory = [] { return applicationSupportDirectory(); };
  if (!services.nowMs) services.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  return services;
}

}  // namespace

DemoSettingsScreen::DemoSettingsScreen(AppScope& scope, SettingsScreenServices services, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      services_(withDefaults(std::move(services), this)),
      database_(scope.workspaceCapabilities().kind == WorkspaceCapabilities::Kind::database) {
  setObjectName(QStringLiteral("settings-screen"));
  QWidget* content = database_ ? buildDatabaseForm() : buildDemoForm();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(pageId(), content));

  DashboardSource& dashboard = scope_.dashboardProvider();
  // Connected before value() is called, so a change raised by the first load is not missed.
  // Passing this as the context ends the connection when the screen is destroyed.
  connect(&dashboard, &StateSource::changed, this, [this] {
    if (!database_) refreshDemo();
    refreshPreferences();
  });
  dashboard.value();  // starts the first load when nothing asked yet
  // The first state is painted directly, because a dashboard that was loaded earlier has no reason
  // to signal again.
  if (!database_) refreshDemo();
  refreshPreferences();
}

QString DemoSettingsScreen::pageId() const {
  return database_ ? QStringLiteral("sqlite-settings") : QStringLiteral("demo-settings");
}

QWidget* DemoSettingsScreen::buildDatabaseForm() {
  // A session, not the kind of workspace, decides which facts appear: with one the card offers the
  // account button, without one it shows the shop, actor, database path and schema version.
  const bool signedIn = scope_.authenticatedWorkspaceSessionProvider() != nullptr;
  const WorkspaceCapabilities& workspace = scope_.workspaceCapabilities();

  auto* facts = new QWidget;
  facts->setObjectName(QStringLiteral("workspace-facts"));
  auto* factLines = new QVBoxLayout(facts);
  factLines->setContentsMargins(0, 0, 0, 0);
  factLines->setSpacing(8);
  if (signedIn) {
    auto* account = new QPushButton(QStringLiteral("Account"));
    account->setObjectName(QStringLiteral("settings-account"));
    setButtonKind(account, ButtonKind::outlined);
    connect(account, &QPushButton::clicked, this, [this] { scope_.routerProvider().go(QStringLiteral("/sync")); });
    factLines->addWidget(account, 0, Qt::AlignLeft);
  } else {
    factLines->addWidget(
        new StatusBadge(QStringLiteral("Local only \u00b7 Sync blocked"), QColor::fromRgba(colors::warning)), 0,
        Qt::AlignLeft);
    factLines->addWidget(paragraphLabel(QStringLiteral("Shop: ") + workspace.shopId));
    factLines->addWidget(
        paragraphLabel(QStringLiteral("Actor: ") + workspace.actorId + QStringLiteral(" (OS-local identity)")));
    QLabel* path =
        paragraphLabel(QStringLiteral("Database: ") + workspace.databasePath, QStringLiteral("workspace-database"));
    // Lets the user select and copy the path, by mouse or by keyboard.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    factLines->addWidget(path);
  }
  factLines->addWidget(paragraphLabel(QStringLiteral("Timezone: ") + workspace.timeZone));
  factLines->addWidget(paragraphLabel(
      QStringLiteral("Backups contain private customer and financial information. Store them securely.")));
  if (!signedIn) {
    factLines->addWidget(
        paragraphLabel(QStringLiteral("CARVELO \u00b7 SQLite schema ") + QString::number(workspace.schemaVersion)));
  }
  // The order of this list is the order of the cards: the facts, then the privacy panel if there
  // is one, then the backups.
  QList<QWidget*> parts{facts};

  // The consent store exists in hosted production only.
  const std::shared_ptr<WorkspaceAccessSession>& session = scope_.authenticatedWorkspaceSessionProvider();
  if (session && session->hasConsentStore()) {
    privacyPanel_ = new SyncPrivacyPanel(session);
    parts.append(privacyPanel_);
  }

  // The braces fill the services by position, so these arguments must follow the order in which
  // ProtectedBackupServices declares its fields. They come from services_, where withDefaults()
  // has already replaced the empty ones.
  backupPanel_ = new ProtectedBackupPanel(ProtectedBackupServices{scope_.workspaceBackups(), services_.exporter,
                                                                  services_.backupPicker, services_.supportDirectory,
                                                                  services_.nowMs});
  parts.append(backupPanel_);
  return settingsPage(signedIn ? QStringLiteral("Business profile, invoices, and backups")
                               : QStringLiteral("Device-local SQLite workspace \u00b7 no cloud acceptance"),
                      parts);
}

QWidget* DemoSettingsScreen::buildDemoForm() {
  // The controller has to exist before the cards are built, since buildDemoDataCard() asks it
  // whether a reset is possible.
  reset_ = new DemoResetController(scope_,
                                   services_.confirmReset
                                       ? services_.confirmReset
                                       : DemoResetController::Confirm([this] { return askResetDemoData(this); }),
                                   this);
  // Both refreshes are needed: the reset's progress shows in the demo card, and its done flag is
  // part of the key that decides whether the preferences form is rebuilt.
  connect(reset_, &DemoResetController::changed, this, [this] {
    refreshDemo();
    refreshPreferences();
  });

  return settingsPage(QStringLiteral("Clinic profile, invoice preferences and local demo data"),
                      {buildDemoEnvironmentCard(), buildDemoDataCard()});
}

QWidget* DemoSettingsScreen::settingsPage(const QString& subtitle, const QList<QWidget*>& parts) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(new ApplicationPageHeader(QStringLiteral("Settings"), subtitle));
  for (QWidget* part : parts) layout->addWidget(card(part));
  // The clinic and invoice preferences come last, once they are read.
  auto* slot = new QWidget;
  // Only the slot's layout is kept. refreshPreferences() later puts the retry button, the progress
  // bar or the form into it and takes them out again.
  preferencesSlot_ = new QVBoxLayout(slot);
  preferencesSlot_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(slot);
  layout->addStretch();
  return page;
}

QWidget* DemoSettingsScreen::buildDemoEnvironmentCard() {
  auto* badges = new QWidget;
  auto* badgeRow = new QHBoxLayout(badges);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->addWidget(new StatusBadge(QStringLiteral("Demo"), QColor::fromRgba(colors::primary)));
  badgeRow->addWidget(new StatusBadge(QStringLiteral("Not connected"), QColor::fromRgba(colors::primary)));
  badgeRow->addStretch();

  const WorkspaceCapabilities& workspace = scope_.workspaceCapabilities();
  // This text stands for a workspace whose kind is not session; for a session workspace,
  // storedOnDevice picks one of the two texts below.
  QString storage = QStringLiteral("Storage mode not exposed by this repository");
  if (workspace.kind == WorkspaceCapabilities::Kind::session) {
    storage = workspace.storedOnDevice
                  ? QStringLiteral("Local persistent demo store \u00b7 changes are saved on this device")
                  : QStringLiteral("In-memory \u00b7 changes last for this session only");
  }
  storage_ = paragraphLabel(QStringLiteral("Storage: ") + storage, QStringLiteral("demo-storage"));

  failureText_ = paragraphLabel(QString(), QStringLiteral("demo-failure-text"));
  auto* retry = new QPushButton(QStringLiteral("Retry loading demo data"));
  retry->setObjectName(QStringLiteral("retry-demo-data"));
  setButtonKind(retry, ButtonKind::outlined);
  setButtonIcon(retry, QStringLiteral("refresh"));
  retry->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(retry, &QPushButton::clicked, this, [this] { scope_.dashboardProvider().invalidate(); });
  failureBox_ = stackOf(
      {paragraphLabel(QStringLiteral("Demo data could not be loaded.")),
       paragraphLabel(QStringLiteral("Check file permissions and available disk space. If the demo file is corrupt or "
                                     "incompatible, back it up and restore a valid copy before retrying. Reset is "
                                     "unavailable; existing data will not be overwritten.")),
       failureText_, retry},
      10);
  failureBox_->setObjectName(QStringLiteral("demo-failure"));
  referenceDate_ = paragraphLabel(QString(), QStringLiteral("demo-reference-date"));

  return stackOf(
      {subheadingLabel(QStringLiteral("Demo environment")), badges,
       paragraphLabel(QStringLiteral("No account or cloud connection is active.")),
       paragraphLabel(QStringLiteral("CARVELO \u00b7 Frontend demo 0.1.0+1")), storage_, failureBox_, referenceDate_},
      10);
}

QWidget* DemoSettingsScreen::buildDemoDataCard() {
  QWidget* action = nullptr;
  // Asked once, while the card is built. For a repository that cannot be reset, resetButton_ stays
  // null, which is why refreshDemo() tests it before use.
  if (reset_->isResettable()) {
    resetButton_ = new QPushButton;
    resetButton_->setObjectName(QStringLiteral("reset-demo-data"));
    setButtonKind(resetButton_, ButtonKind::filled);
    connect(resetButton_, &QPushButton::clicked, reset_, &DemoResetController::reset);
    action = resetButton_;
  } else {
    action = paragraphLabel(QStringLiteral("Read-only repository \u00b7 demo reset is not available."));
  }
  resetError_ = paragraphLabel(QString(), QStringLiteral("reset-error"));
  resetDone_ = paragraphLabel(kResetDoneText, QStringLiteral("reset-done"));
  auto* actionRow = new QWidget;
  auto* row = new QHBoxLayout(actionRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(action);
  row->addStretch();
  return stackOf(
      {subheadingLabel(QStringLiteral("Demo data")),
       paragraphLabel(QStringLiteral("Reset replaces the shared demo snapshot used by dashboard, inventory and "
                                     "business screens. Confirmation is required.")),
       actionRow, resetError_, resetDone_},
      10);
}

// Sets every changing part of the demo cards from the dashboard and the reset controller, so it
// can run after any change and in any number. It must not run in the database form, where these
// widgets are null.
void DemoSettingsScreen::refreshDemo() {
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().current();
  const bool failed = dashboard.state() == AsyncValue<SnapshotPtr>::State::error;
  failureBox_->setVisible(failed);
  failureText_->setText(failed ? loadFailureText(dashboard.error) : QString());
  referenceDate_->setVisible(!failed);
  // The value is an optional holder of a snapshot pointer, so both the holder and the pointer
  // inside it are checked before the date is read.
  if (dashboard.hasData() && dashboard.value && *dashboard.value) {
    const QDate day = (*dashboard.value)->referenceDate().date();
    referenceDate_->setText(
        QStringLiteral("Demo reference date: ") +
        QLocale(QLocale::English, QLocale::UnitedStates).toString(day, QStringLiteral("dd MMM yyyy")) +
        QStringLiteral(" (fixed demo date, not today)"));
  } else {
    referenceDate_->setText(QStringLiteral("Loading demo reference date\u2026"));
  }

  if (resetButton_) {
    resetButton_->setEnabled(reset_->canReset());
    resetButton_->setText(reset_->isResetting() ? QStringLiteral("Resetting\u2026")
                                                : QStringLiteral("Reset Demo Data"));
    if (reset_->isResetting()) {
      // The icon is cleared while a reset runs and put back on the first refresh after it ends.
      resetButton_->setIcon(QIcon());
    } else {
      setButtonIcon(resetButton_, QStringLiteral("refresh"));
    }
  }
  // The hidden flag is read before and after the update, so a message is announced only when it
  // goes from hidden to shown, not on each refresh while it stays up. isHidden() reports the
  // label's own flag; isVisible() would also depend on whether the parents are on display.
  const bool errorWasHidden = resetError_->isHidden();
  resetError_->setText(reset_->error().value_or(QString()));
  resetError_->setVisible(reset_->error().has_value());
  if (errorWasHidden && !resetError_->isHidden()) announce(resetError_);
  const bool doneWasHidden = resetDone_->isHidden();
  resetDone_->setVisible(reset_->isDone());
  if (doneWasHidden && !resetDone_->isHidden()) announce(resetDone_);
}

// Names the form that fits the current state. When a demo reset is done the key goes from
// "clinic-preferences-false" to "clinic-preferences-true", so refreshPreferences() replaces the
// form, along with any draft in it, instead of updating it. The database key is constant, so there
// a reload reuses the form.
QString DemoSettingsScreen::preferencesKey() const {
  if (database_) return QStringLiteral("clinic-preferences");
  return QStringLiteral("clinic-preferences-") + (reset_->isDone() ? QStringLiteral("true") : QStringLiteral("false"));
}

void DemoSettingsScreen::dropForm() {
  if (!form_) return;
  // deleteLater() leaves the form alive until control returns to the event loop, so it is taken
  // out of the layout and hidden first. form_ is cleared by hand because a QPointer empties itself
  // only on destruction, and the next refresh would take the old form for a usable one.
  preferencesSlot_->removeWidget(form_);
  form_->hide();
  form_->deleteLater();
  form_ = nullptr;
}

// Works out which of the retry button, progress bar and form the slot should hold, then creates or
// removes only what differs from that. Repeated calls in the same state therefore add nothing
// twice.
void DemoSettingsScreen::refreshPreferences() {
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().current();
  const bool failed = dashboard.state() == AsyncValue<SnapshotPtr>::State::error;
  // A save still running counts as a draft too, so a failed reload does not swap the form for the
  // retry button in the middle of saving.
  const bool holdsDraft = form_ && (form_->controller().hasChanges() || form_->controller().isSaving());
  const SnapshotPtr snapshot = dashboard.value ? *dashboard.value : nullptr;

  // A reload (or a failed one) never destroys a form that holds a draft;
  // otherwise a workspace that cannot be read shows only the retry.
  const bool showRetry = database_ && failed && !holdsDraft;
  // A failed load can still carry an earlier snapshot. With no draft, the database form then shows
  // the retry button alone, while the demo keeps its form. With a draft, showRetry is false and
  // the snapshot alone decides.
  const bool showForm = !showRetry && snapshot != nullptr;

  if (showRetry && !databaseRetry_) {
    auto* retry = new QPushButton(kDatabaseRetryText);
    retry->setObjectName(QStringLiteral("database-retry"));
    setButtonKind(retry, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [this] { scope_.dashboardProvider().invalidate(); });
    preferencesSlot_->addWidget(retry, 0, Qt::AlignLeft);
    databaseRetry_ = retry;
  } else if (!showRetry && databaseRetry_) {
    // Deletion is deferred because this can be reached from the button's own click, through
    // invalidate() and the changed signal. Clearing the pointer at once lets a later failure
    // create a new button.
    databaseRetry_->deleteLater();
    databaseRetry_ = nullptr;
  }

  // A failed load says so above; nothing is loading any more.
  const bool showLoading = !failed && !showRetry && !showForm;
  if (showLoading && !loading_) {
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("settings-loading"));
    // A range from 0 to 0 makes Qt show a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    preferencesSlot_->addWidget(progress, 0, Qt::AlignHCenter);
    loading_ = progress;
  } else if (!showLoading && loading_) {
    loading_->deleteLater();
    loading_ = nullptr;
  }

  if (!showForm) {
    dropForm();
    return;
  }
  const QString key = preferencesKey();
  // The key is compared before the form is reused. After a mismatch form_ is null, so the code
  // falls through to the creation below.
  if (form_ && formKey_ != key) dropForm();
  if (form_) {
    // The same form takes the new snapshot, so the widget survives a reload instead of being built
    // again.
    form_->setSnapshot(snapshot);
    return;
  }
  form_ = new ClinicPreferencesForm(scope_, snapshot, services_.logoDialog);
  form_->setObjectName(key);
  // Remembered so that the next refresh can tell whether the form still fits the state.
  formKey_ = key;
  preferencesSlot_->addWidget(form_);
}

}  // namespace carvelo
