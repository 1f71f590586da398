#pragma once

#include "app/workspace_access_session.h"
#include "features/access/customer_access_texts.h"
#include "features/access/sign_out_flow.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace carvelo {

// The flow of the customer access screen: what it shows for the session's
// state, the typed fields and choices that outlive state changes, and its
// actions, one at a time. Every action is a call on the session; the screen
// keeps no access logic of its own.
class CustomerAccessController : public QObject {
  Q_OBJECT

 public:
  // `session` outlives the controller. `accessRequestAddress` is where an
  // account without a business asks for access; empty: not named.
  CustomerAccessController(WorkspaceAccessSession& session, QString accessRequestAddress = {},
                           QObject* parent = nullptr);
  ~CustomerAccessController() override;

  WorkspaceAccessSession& session() const { return session_; }

  AccessDisplayMode displayMode() const;
  AccessHeading heading() const;
  // The progress bar: while the access is checked or an action runs.
  bool showsProgress() const;
  // Which fields the form shows now; the submit checks these.
  QList<AccessField> shownFields() const;
  bool showsPasswordOptions() const;
  // "Connect and sync this device": hosted production only.
  bool showsConnectAndSync() const;
  // The submit button's text; empty without a form.
  QString primaryLabel() const;
  // "Forgot password?" or "Back to sign in"; empty outside the sign-in form.
  QString resetToggleLabel() const;
  bool showsChooser() const;
  bool showsDeploymentChecks() const;
  // The consent box may be changed now.
  bool consentEnabled() const;
  // "This device: <id>" while the device waits for approval, for the
  // operator to find it among the shop's devices; empty otherwise.
  QString deviceIdText() const;
  // The button that runs the access check again; empty when there is none.
  QString retryLabel() const;
  bool showsSignOut() const;
  // Whether the state view offers the session's latest diagnostic lines,
  // and whether they are open.
  bool showsSupportDetails() const;
  bool supportDetailsOpen() const { return supportDetailsOpen_; }
  QString supportDetailsLabel() const;
  // One line each, oldest first.
  QString supportDetailsText() const;
  void toggleSupportDetails();

  QString text(AccessField field) const { return texts_.value(field); }
  void setText(AccessField field, const QString& text);
  // What is wrong with a field after a submit; empty once it holds.
  QString fieldMessage(AccessField field) const { return fieldMessages_.value(field); }

  bool remember() const { return remember_; }
  void setRemember(bool on);
  bool connectAndSync() const { return connectAndSync_; }
  void setConnectAndSync(bool on);
  bool passwordHidden() const { return passwordHidden_; }
  void togglePasswordHidden();
  bool resetMode() const { return resetMode_; }
  void toggleResetMode();
  bool busy() const { return busy_; }
  const QString& message() const { return message_; }

  // How the screen asks about work that has not reached the service before
  // a sign-out; without it the user stays signed in.
  void setAskToSignOut(AskToSignOut ask) { ask_ = std::move(ask); }

  // The actions; each is dropped while another runs. The sign-out sends
  // waiting work first and asks about what still waits.
  void submit();
  void retry();
  void signOut();
  void chooseBusiness(const QString& shopId);
  void changeConsent(bool given);

  // The feedback line for a failed action.
  static QString failureMessage(const std::exception_ptr& failure);

 signals:
  // Anything shown changed: the session's state or the screen's own.
  void changed();
  // The password field was emptied for a request.
  void passwordTaken();

 private:
  // One step of an action: starts its work on the UI thread once the step
  // before it succeeded and answers what to wait for.
  using Step = std::function<QFuture<void>()>;

  void run(QList<Step> steps);
  void runFrom(std::shared_ptr<QList<Step>> steps, qsizetype index);
  void finish(const QString& failure);
  // Gives the consent held since sign-in once the workspace waits for it.
  void giveHeldConsent();
  bool checkFields();
  QList<Step> signInSteps(const QString& password);

  WorkspaceAccessSession& session_;
  const QString accessRequestAddress_;
  AskToSignOut ask_;
  QMap<AccessField, QString> texts_;
  QMap<AccessField, QString> fieldMessages_;
  bool remember_ = true;
  bool connectAndSync_ = false;
  // "Connect and sync this device" was ticked at the last sign-in and the
  // consent is not given yet: a device still to be approved can take it
  // only after its approval.
  bool consentHeld_ = false;
  bool passwordHidden_ = true;
  bool resetMode_ = false;
  bool supportDetailsOpen_ = false;
  bool busy_ = false;
  QString message_;
};

}  // namespace carvelo
