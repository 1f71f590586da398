#pragma once

#include "features/access/customer_access_texts.h"
#include "ui/design_system/wrapping_check_box.h"

#include <QMap>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace carvelo {

class CustomerAccessController;
class FieldMessage;
class WorkspaceAccessSession;

// What the signed-in app root shows until the workspace is ready: the
// session's access state and the actions that fit it. The flow lives in
// CustomerAccessController.
class CustomerAccessScreen : public QWidget {
  Q_OBJECT

 public:
  // From this width on the brand stands in a pane of its own.
  static constexpr int kTwoPaneWidth = 800;
  static constexpr int kCardMaximumWidth = 440;
  static constexpr int kBusinessNameLimit = 200;
  static constexpr int kAddressLimit = 1000;
  static constexpr int kVisibilityButton = 32;
  static constexpr int kVisibilityIcon = 20;

  // `session` outlives the screen; `accessRequestAddress` is the build's access-request page.
  CustomerAccessScreen(WorkspaceAccessSession& session, QString accessRequestAddress, QWidget* parent = nullptr);
  ~CustomerAccessScreen() override;

  CustomerAccessController& controller() const { return *controller_; }
  bool isTwoPane() const { return twoPane_; }

  QWidget* brandPanel() const { return brandPanel_; }
  QWidget* brandRow() const { return brandRow_; }
  QWidget* card() const { return card_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  QLabel* deviceIdLabel() const { return deviceId_; }
  QProgressBar* progressBar() const { return progress_; }
  QLineEdit* field(AccessField field) const { return fields_.value(field); }
  FieldMessage* fieldMessage(AccessField field) const { return fieldMessages_.value(field); }
  // The button in the password field that shows or hides the password.
  QToolButton* passwordVisibilityButton() const { return showPassword_; }
  QCheckBox* rememberBox() const { return remember_; }
  QCheckBox* connectAndSyncBox() const { return connectAndSync_; }
  QWidget* chooser() const { return chooser_; }
  // The chooser's button for a business; null when not listed.
  QPushButton* businessButton(const QString& shopId) const;
  QLabel* messageLabel() const { return message_; }
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* resetToggleButton() const { return resetToggle_; }
  QWidget* deploymentChecks() const { return deployment_; }
  QCheckBox* consentBox() const { return consent_; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* signOutButton() const { return signOut_; }
  QPushButton* supportToggleButton() const { return supportToggle_; }
  QLabel* supportDetailsLabel() const { return supportDetails_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeBrandPanel();
  QWidget* makeBrandRow();
  QLineEdit* addField(QVBoxLayout* column, AccessField field, const QString& caption);
  void makeDeploymentChecks();
  void refresh();
  void refreshChooser();
  void refreshDeployment();
  void applyWidth(int width);
  // The e-mail field takes the focus on its own beside the brand pane.
  void focusFirstField();

  CustomerAccessController* controller_;
  bool twoPane_ = false;
  QWidget* brandPanel_;
  QWidget* brandRow_;
  QWidget* card_;
  QScrollArea* scroll_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* deviceId_;
  QProgressBar* progress_;
  QMap<AccessField, QLineEdit*> fields_;
  QMap<AccessField, FieldMessage*> fieldMessages_;
  QMap<AccessField, QWidget*> fieldBoxes_;
  QToolButton* showPassword_;
  QCheckBox* remember_;
  QCheckBox* connectAndSync_;
  QWidget* chooser_;
  QVBoxLayout* chooserColumn_;
  QStringList chooserKey_;
  QLabel* message_;
  QPushButton* primary_;
  QPushButton* resetToggle_;
  QWidget* deployment_;
  QVBoxLayout* deploymentLines_;
  QStringList deploymentKey_;
  WrappingCheckBox* consent_;
  QLabel* consentDetail_;
  QPushButton* retry_;
  QPushButton* signOut_;
  QPushButton* supportToggle_;
  QLabel* supportDetails_;
  AccessDisplayMode shownMode_;
  bool hasShownMode_ = false;
};

}  // namespace carvelo
