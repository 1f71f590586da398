#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace carvelo {

class WorkspaceAccessSession;

// The flow of the account page: sign-out of the whole workspace session,
// one at a time, with the failure kept until the next attempt starts.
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

  // Ignored while a sign-out runs. A successful one takes the session back
  // to sign-in, and the signed-in root then replaces this page.
  void signOut();

 signals:
  void changed();

 private:
  std::shared_ptr<WorkspaceAccessSession> session_;
  bool busy_ = false;
  bool signOutFailed_ = false;
};

}  // namespace carvelo
