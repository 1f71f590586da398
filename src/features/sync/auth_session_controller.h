#pragma once

#include "data/auth/identity_session.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace carvelo {

// The flow of the identity card of the local sync panel, over one identity
// controller it does not own: sign-in, restoring the stored session, a
// password-reset mail, clearing the saved session and, when the host passes
// one, a device-authorization request. The identity controller keeps its
// own operations one at a time; failures show through its last error.
class AuthSessionController : public QObject {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Firebase account");
  static inline const QString kIntro =
      QStringLiteral("Authenticated writes require online membership and device authorization.");
  static inline const QString kSignedInPrefix = QStringLiteral("Signed in: ");
  static inline const QString kNotMembership = QStringLiteral("Identity is not shop membership or device approval.");
  static inline const QString kExpired = QStringLiteral("Identity expired. Reconnect to renew.");
  static inline const QString kRequestLabel = QStringLiteral("Request device authorization");
  static inline const QString kSignOutLabel = QStringLiteral("Sign out / clear saved session");
  static inline const QString kRequestFailed = QStringLiteral("Device authorization request failed. Retry online.");
  static inline const QString kResetNotice =
      QStringLiteral("If the account exists, Firebase will send a password reset email.");

  // The host's device-authorization request; it should not fail, but a
  // failure is shown.
  using DeviceRequest = std::function<QFuture<void>()>;

  // `identity` outlives this controller.
  explicit AuthSessionController(IdentitySession& identity, DeviceRequest request = {}, QObject* parent = nullptr);
  // Empties the password before letting it go.
  ~AuthSessionController() override;

  // None hides the request button.
  void setDeviceRequest(DeviceRequest request);
  bool hasDeviceRequest() const { return static_cast<bool>(request_); }

  const QString& email() const { return email_; }
  void setEmail(const QString& email);
  const QString& password() const { return password_; }
  void setPassword(const QString& password);

  // What the card shows.
  bool signedIn() const;
  // "Signed in: <uid>"; empty while signed out.
  QString signedInLine() const;
  bool showsExpired() const;
  bool showsRequestButton() const { return signedIn() && hasDeviceRequest(); }
  bool requestEnabled() const;
  // The fields and the signed-out buttons, and "Sign out / clear saved session".
  bool controlsEnabled() const { return !identity_.busy(); }
  bool showsProgress() const { return identity_.busy() || requesting_; }
  // The identity controller's last failure, or empty.
  QString lastError() const;
  bool requesting() const { return requesting_; }
  const std::optional<QString>& requestFailure() const { return requestFailure_; }
  const std::optional<QString>& resetNotice() const { return resetNotice_; }

  // The actions; identity failures never escape them.
  void signIn();
  void restore();
  void sendPasswordReset();
  void signOut();
  void requestDeviceAuthorization();

 signals:
  // Anything shown changed, the identity controller's state included.
  void changed();
  // The password was emptied; the field follows.
  void passwordCleared();

 private:
  // Waits for an identity operation and swallows its failure.
  void settle(QFuture<void> operation, std::function<void()> onSuccess = {});
  void takePassword();

  IdentitySession& identity_;
  DeviceRequest request_;
  QString email_;
  QString password_;
  bool requesting_ = false;
  std::optional<QString> requestFailure_;
  std::optional<QString> resetNotice_;
};

}  // namespace carvelo
