#pragma once

#include "features/access/sign_out_flow.h"

#include <QObject>
#include <QString>

#include <memory>
#include <utility>

namespace carvelo {

class WorkspaceAccessSession;

// The flow of the account page: sign-out of the whole workspace session,
// one at a time, with the failure kept until the next attempt starts. Work
// that has not reached the service is sent first; what still waits is
// named in a question before the sign-out goes on.
class CustomerAccountController : public QObject {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Account");
  static inline const QString kRecordsStay =
      QStringLiteral("Your business records stay on this device when you sign out.");
  static inline const QString kSignOutFailed = QStringLiteral("Sign-out couldn\u2019t finish. Please try again.");
  static inline const QString kSignOutLabel = QStringLiteral("Sign out");

  explicit CustomerAccountController(std::shared_ptr<WorkspaceAccessSession> session, QObject* parent = nullptr);

  bool busy() const { return busy_; }
  bool signOutFailed() const { return signOutFailed_; }

  // How the page asks about work that still waits; without it the user
  // stays signed in.
  void setAskToSignOut(AskToSignOut ask) { ask_ = std::move(ask); }

  // Ignored while a sign-out runs (the question included). A successful one
  // takes the session back to sign-in, and the signed-in root then replaces
  // this page.
  void signOut();

 signals:
  void changed();

 private:
  std::shared_ptr<WorkspaceAccessSession> session_;
  AskToSignOut ask_;
  bool busy_ = false;
  bool signOutFailed_ = false;
};

}  // namespace carvelo
