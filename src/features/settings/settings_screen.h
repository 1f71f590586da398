#pragma once

#include "data/export/document_exporter.h"
#include "features/settings/clinic_preferences_form.h"
#include "features/settings/demo_reset_controller.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace carvelo {

class AppScope;
class BackupSourcePicker;
class LogoFileDialog;
class ProtectedBackupPanel;
class SyncPrivacyPanel;

// The dialogs and places the settings screen uses; anything left empty
// takes the platform's own.
struct SettingsScreenServices {
  DocumentExporterPtr exporter;
  std::shared_ptr<BackupSourcePicker> backupPicker;
  std::shared_ptr<LogoFileDialog> logoDialog;
  DemoResetController::Confirm confirmReset;
  std::function<QString()> supportDirectory;
  std::function<std::int64_t()> nowMs;
};

// The page at "/settings": for a workspace database the workspace facts,
// the protected backup panel and the clinic preferences; for any other
// repository the demo environment, the demo data reset and the preferences.
class DemoSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kDatabaseRetryText =
      QStringLiteral("Database unavailable \u2014 retry without resetting");

  explicit DemoSettingsScreen(AppScope& scope, SettingsScreenServices services = {}, QWidget* parent = nullptr);

  bool isDatabaseForm() const { return database_; }
  QString pageId() const;

  // Null when the current state shows none.
  ClinicPreferencesForm* preferencesForm() const { return form_; }
  ProtectedBackupPanel* backupPanel() const { return backupPanel_; }
  // Null unless the session keeps a hosted-sync consent.
  SyncPrivacyPanel* privacyPanel() const { return privacyPanel_; }
  QPushButton* databaseRetryButton() const { return databaseRetry_; }

  // The demo form's parts (null in the database form).
  DemoResetController* resetController() const { return reset_; }
  QPushButton* resetButton() const { return resetButton_; }
  QLabel* storageLabel() const { return storage_; }
  QLabel* referenceDateLabel() const { return referenceDate_; }
  QLabel* resetErrorLabel() const { return resetError_; }
  QLabel* resetDoneLabel() const { return resetDone_; }

 private:
  QWidget* buildDatabaseForm();
  QWidget* buildDemoForm();
  QWidget* buildDemoEnvironmentCard();
  QWidget* buildDemoDataCard();
  // The page of either form: its header, its parts each in a card, and the
  // preferences slot.
  QWidget* settingsPage(const QString& subtitle, const QList<QWidget*>& parts);
  void refreshDemo();
  void refreshPreferences();
  QString preferencesKey() const;
  void dropForm();

  AppScope& scope_;
  SettingsScreenServices services_;
  bool database_;

  QVBoxLayout* preferencesSlot_ = nullptr;
  QPointer<ClinicPreferencesForm> form_;
  QString formKey_;
  QPointer<QPushButton> databaseRetry_;
  QPointer<QWidget> loading_;
  ProtectedBackupPanel* backupPanel_ = nullptr;
  SyncPrivacyPanel* privacyPanel_ = nullptr;

  DemoResetController* reset_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  QLabel* storage_ = nullptr;
  QLabel* referenceDate_ = nullptr;
  QWidget* failureBox_ = nullptr;
  QLabel* failureText_ = nullptr;
  QLabel* resetError_ = nullptr;
  QLabel* resetDone_ = nullptr;
};

}  // namespace carvelo
