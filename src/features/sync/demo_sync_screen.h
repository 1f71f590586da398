#pragma once

#include "app/demo_sync.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace carvelo {

class AppScope;
class LocalSyncWorkspacePanel;

// The status line of a simulated check.
QString demoSyncStatusText(DemoSyncStatus status);

// The device synchronization page outside the signed-in mode: the local
// sync panel for a workspace database, else a simulator that never
// contacts a service. The simulated status is the scope's; the error
// switch is the page's own and starts off.
class DemoSyncScreen : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Device Synchronization");
  static inline const QString kLocalSubtitle = QStringLiteral("Sync status and troubleshooting");
  static inline const QString kDemoSubtitle =
      QStringLiteral("Demo-only state simulator \u00b7 no cloud service is connected");
  static inline const QString kDemoNote = QStringLiteral(
      "Your demonstration data is local to this device. This screen sends no data, synchronizes no devices and "
      "never reports a successful production connection.");

  explicit DemoSyncScreen(AppScope& scope, QWidget* parent = nullptr);

  QString pageId() const { return pageId_; }
  // Null on the simulator page.
  LocalSyncWorkspacePanel* localPanel() const { return localPanel_; }
  // Null on the local page.
  QLabel* statusLine() const { return status_; }
  QCheckBox* errorSwitch() const { return switch_; }
  QProgressBar* progress() const { return progress_; }
  QPushButton* retryButton() const { return retry_; }
  bool simulateError() const { return simulateError_; }

 private:
  QWidget* buildSimulator();
  void rebuild();

  DemoSyncController* demo_ = nullptr;
  QString pageId_;
  bool simulateError_ = false;
  LocalSyncWorkspacePanel* localPanel_ = nullptr;
  QLabel* status_ = nullptr;
  QCheckBox* switch_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* retry_ = nullptr;
};

}  // namespace carvelo
