/*
 * Declares a widget that owns its controller and shows either a sign-in form or the signed-in
 * identity. The public getters expose the controller and some of the controls, while all updates
 * go through the private rebuild.
 */
#pragma once

#include "features/sync/auth_session_controller.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace carvelo {

// The identity card of the local sync panel: thin widgets over an
// AuthSessionController.
class AuthSessionPanel : public QWidget {
  Q_OBJECT

 public:
  // `identity` outlives the panel.
  explicit AuthSessionPanel(IdentitySession& identity, AuthSessionController::DeviceRequest request = {},
                            QWidget* parent = nullptr);
  ~AuthSessionPanel() override;

  // The controller and the widgets belong to the panel, so pointers from these getters must not be
  // kept or deleted beyond its life.
  AuthSessionController* controller() const { return controller_; }
  QLineEdit* emailField() const { return email_; }
  QLineEdit* passwordField() const { return password_; }
  QPushButton* signInButton() const { return signIn_; }
  QPushButton* resetButton() const { return reset_; }
  QPushButton* requestButton() const { return request_; }
  QPushButton* signOutButton() const { return signOut_; }
  QProgressBar* progress() const { return progress_; }

 private:
  // Connected to the controller's changed signal, and also called once at the end of construction.
  void rebuild();

  AuthSessionController* controller_;
  QWidget* signedOut_;
  QWidget* signedIn_;
  QLineEdit* email_;
  QLineEdit* password_;
  QPushButton* signIn_;
  QPushButton* restore_;
  QPushButton* reset_;
  QLabel* uid_;
  QLabel* expired_;
  QPushButton* request_;
  QPushButton* signOut_;
  QProgressBar* progress_;
  QLabel* error_;
  QLabel* requestFailure_;
  QLabel* resetNotice_;
};

}  // namespace carvelo
