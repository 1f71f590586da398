/*
 * Shows either the access screen or the main app for a workspace session, and rebuild chooses
 * again whenever the session reports a change. It also keeps the session's foreground flag up to
 * date, from the lifecycle or, in hosted production, from the host's answers to numbered queries,
 * of which only the latest may set the flag. Two timers ask the session to refresh access and to
 * recheck a pending approval. The session is shared and can outlive this root, so the destructor
 * disconnects from it before it deletes the content.
 */
#include "ui/app/authenticated_app.h"

#include "app/app_scope.h"
#include "app/host_channel.h"
#include "app/host_foreground.h"
#include "app/session/hosted_configuration.h"
#include "app/session/identity_sources.h"
#include "app/workspace_access_session.h"
#include "channel/channel_names.h"
#include "channel/method_channel.h"
#include "core/async/futures.h"
#include "core/formatting/host_wording.h"
#include "features/access/customer_access_screen.h"
#include "ui/app/app_pages.h"
#include "ui/app/carvelo_app.h"
#include "ui/design_system/theme.h"

#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <optional>
#include <utility>

namespace carvelo {

namespace {

constexpr const char* kForegroundChanged = "workspaceForegroundChanged";

// Takes `widget` out of the root; it goes once the event that led here has
// run its course (it may be what started it).
void retire(QVBoxLayout* layout, QWidget* widget) {
  if (!widget) return;
  // Deletion waits for the event loop, so the widget leaves the layout and is hidden now;
  // otherwise it would stay visible beside its successor until then.
  layout->removeWidget(widget);
  widget->hide();
  widget->deleteLater();
}

}  // namespace

// The main app inside the root scope of one repository. The scope is made
// with it and goes after it: the pages watch the scope.
class AuthenticatedApp::MainApp : public QWidget {
 public:
  MainApp(AppScopeOverrides overrides, bool offline) : scope_(std::make_unique<AppScope>(std::move(overrides))) {
    setObjectName(QStringLiteral("signed-in-main-app"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    app_ = new CarveloApp(*scope_, offline);
    layout->addWidget(app_);
  }
  // As a child widget the app would be deleted by the base class, after scope_ is already gone.
  ~MainApp() override { delete app_; }

  AppScope& scope() const { return *scope_; }
  CarveloApp* app() const { return app_; }

 private:
  std::unique_ptr<AppScope> scope_;
  CarveloApp* app_;
};

AuthenticatedApp::AuthenticatedApp(std::shared_ptr<WorkspaceAccessSession> session, ApplicationEnvironment environment,
                                   QWidget* parent)
    : AuthenticatedApp(std::move(session), std::move(environment), Options(), parent) {}

AuthenticatedApp::AuthenticatedApp(std::shared_ptr<WorkspaceAccessSession> session, ApplicationEnvironment environment,
                                   Options options, QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      environment_(std::move(environment)),
      options_(std::move(options)),
      messenger_(options_.messenger ? options_.messenger : hostMessenger()),
      lifecycle_(options_.lifecycle ? options_.lifecycle : AppLifecycle::ofApplication(this)) {
  setObjectName(QStringLiteral("authenticated-app"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // Needs layout_, because the content it chooses is placed there.
  rebuild();
  connect(session_.get(), &WorkspaceAccessSession::changed, this, [this] { rebuild(); });
  // Comes after the connection, so a change the session reports while starting already reaches
  // rebuild.
  start();
}

AuthenticatedApp::~AuthenticatedApp() {
  // The session lives on; nothing of this root may reach it any more.
  disconnect(session_.get(), nullptr, this, nullptr);
  if (lifecycle_) disconnect(lifecycle_, nullptr, this, nullptr);
  if (hostChannel_) hostChannel_->setMethodCallHandler({});
  // The pages watch their scope: they go first.
  delete main_;
  delete accessFrame_;
}

CustomerAccessScreen* AuthenticatedApp::accessScreen() const { return accessScreen_; }

CarveloApp* AuthenticatedApp::mainApp() const { return main_ ? main_->app() : nullptr; }

AppScope* AuthenticatedApp::scope() const { return main_ ? &main_->scope() : nullptr; }

bool AuthenticatedApp::hostedProduction() const { return session_->isHostedProduction(); }

void AuthenticatedApp::start() {
  const std::optional<AppLifecycleState> state = lifecycle_ ? lifecycle_->state() : std::nullopt;
  if (lifecycle_) connect(lifecycle_, &AppLifecycle::changed, this, &AuthenticatedApp::lifecycleChanged);
  session_->trace(QStringLiteral("app lifecycle: ") + (state ? toName(*state) : QStringLiteral("starting")));

  if (hostedProduction()) {
    // Hidden until the host's window says otherwise.
    applyForeground(false);
    if (messenger_) {
      hostChannel_ = std::make_unique<MethodChannel>(messenger_, kLocalNotificationsChannel);
      QPointer<AuthenticatedApp> self(this);
      hostChannel_->setMethodCallHandler([self](const MethodCall& call, MethodResult result) {
        // A call with another method name, or one that arrives after this root is gone, is still
        // answered, so the host is not left waiting for a reply.
        if (call.method != kForegroundChanged || !self) {
          result.success();
          return;
        }
        // The reply waits for the query to finish and is a success whatever the query brought,
        // since its future is not looked at.
        whenFinished(self->refreshWindowsForeground(), [result](const QFuture<void>&) mutable { result.success(); });
      });
    }
    refreshWindowsForeground();
    foregroundTimer_ = new QTimer(this);
    foregroundTimer_->setInterval(options_.foregroundInterval);
    connect(foregroundTimer_, &QTimer::timeout, this, [this] {
      // A tick is skipped while a query is open. With a host slower than the interval, each tick
      // would otherwise make the previous answer outdated before it arrived, and no answer would
      // ever count.
      if (pendingForegroundQueries_ == 0) refreshWindowsForeground();
    });
    foregroundTimer_->start();
  } else {
    // An unknown state counts as foreground here: empty and resumed give true, the other four
    // states false.
    applyForeground(!state || *state == AppLifecycleState::resumed);
  }

  accessTimer_ = new QTimer(this);
  accessTimer_->setInterval(options_.accessInterval);
  // Ticks do not depend on the foreground flag, and each one asks for a refresh.
  connect(accessTimer_, &QTimer::timeout, this, [this] { checkAccess(true); });
  accessTimer_->start();

  approvalTimer_ = new QTimer(this);
  approvalTimer_->setInterval(options_.approvalInterval);
  connect(approvalTimer_, &QTimer::timeout, this, [this] { recheckApproval(); });
  approvalTimer_->start();
}

// May run on any session change, since both branches keep what already fits: the access frame
// stays if it is up, and the main app stays if its repository is the same.
void AuthenticatedApp::rebuild() {
  std::shared_ptr<DemoRepository> repository = session_->repository();
  // Outside hosted production every running flow hides the main app; in
  // hosted production a refresh runs beneath it. A workspace whose profile
  // is not read yet may still need the profile form first.
  const bool ready = session_->workspaceReady() && session_->businessProfileChecked() &&
                     !session_->needsBusinessProfile() && repository && (hostedProduction() || !session_->connecting());
  if (ready) {
    showMainApp(repository);
  } else {
    showAccessScreen();
  }
}

void AuthenticatedApp::showAccessScreen() {
  // Read before the main app is retired, as showMainApp needs both to reopen the same page. The
  // repository is remembered weakly, so this note does not keep it alive.
  if (main_) {
    leftRepository_ = main_->scope().demoRepositoryProvider();
    leftLocation_ = main_->scope().routerProvider().location();
  }
  retire(layout_, main_);
  // The widget is deleted later, but mainApp() and scope() must stop handing it out at once.
  main_ = nullptr;
  setWindowTitle(QString());
  // Keeping the standing frame preserves the screen, and whatever the user has entered there,
  // through further session changes.
  if (accessFrame_) return;
  auto* frame = new QWidget;
  frame->setObjectName(QStringLiteral("access-frame"));
  frame->setWindowTitle(QString());
  // Qt hands a widget's locale down to its children, so the access screen gets it from the frame.
  frame->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  applyCarveloTheme(frame, buildCarveloTheme());
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  accessScreen_ = new CustomerAccessScreen(*session_, hostedBuildValuesFromDefines().accessRequestAddress);
  frameLayout->addWidget(accessScreen_);
  accessFrame_ = frame;
  place(frame);
}

void AuthenticatedApp::showMainApp(const std::shared_ptr<DemoRepository>& repository) {
  retire(layout_, accessFrame_);
  // The screen is a child of the frame and goes with it, so both pointers are cleared together.
  accessFrame_ = nullptr;
  accessScreen_ = nullptr;
  // Compares the objects' identity, not their contents. The same repository keeps the running app
  // with its pages, and only the offline flag is passed on.
  if (main_ && main_->scope().demoRepositoryProvider() == repository) {
    main_->app()->setOffline(session_->offline());
  } else {
    // Another repository: everything of the main app starts anew. The same
    // one back after access closed for a while (a reconnect that went
    // through the access screen) opens on the page the user was on.
    retire(layout_, main_);
    std::optional<QString> location;
    // If the remembered repository is gone, lock() gives null, which cannot match because rebuild
    // passes only a non-null repository. The location then stays empty.
    if (repository == leftRepository_.lock()) location = leftLocation_;
    main_ = new MainApp(
        AppScopeOverrides{
            .environment = environment_,
            .repository = repository,
            .acceptedLedgerRevision = session_->ledgerRevision(),
            .authenticatedWorkspaceSession = session_,
            .identity = identitySessionProvider(),
            .pages = carveloPages(),
            .initialLocation = location,
        },
        session_->offline());
    place(main_);
  }
  // Needed for a main app that was kept, whose revision may have moved on; a new one has already
  // received it through the overrides.
  main_->scope().acceptedLedgerRevisionProvider().setValue(session_->ledgerRevision());
  setWindowTitle(CarveloApp::kTitle);
}

void AuthenticatedApp::place(QWidget* content) {
  layout_->addWidget(content);
  // Content placed before the root is first shown appears together with it; content that comes
  // later has to be shown here.
  if (isVisible()) content->show();
}

void AuthenticatedApp::lifecycleChanged(AppLifecycleState state) {
  session_->trace(QStringLiteral("app lifecycle: ") + toName(state));
  if (!hostedProduction()) {
    applyForeground(state == AppLifecycleState::resumed);
    return;
  }
  // Assigned in both directions, so a later state other than detached lets queries run again.
  detached_ = state == AppLifecycleState::detached;
  if (detached_) {
    ++foregroundQuery_;  // an answer still on its way is dropped
    applyForeground(false);
  } else {
    // Even resumed is not taken as the answer in hosted production; it only prompts a new question
    // to the host.
    refreshWindowsForeground();
  }
}

QFuture<void> AuthenticatedApp::refreshWindowsForeground() {
  if (detached_) return QtFuture::makeReadyFuture();
  // Each query takes the next number. If query 5 starts while 4 is open, foregroundQuery_ is 5 and
  // the answer to 4 can no longer change the flag.
  const std::int64_t query = ++foregroundQuery_;
  ++pendingForegroundQueries_;
  QPointer<AuthenticatedApp> self(this);
  return askWorkspaceForeground(messenger_, options_.foregroundAnswerLimit)
      .then(QtFuture::Launch::Sync, [self, query](QFuture<bool> answer) {
        if (!self) return;
        // The continuation takes the future itself, not its value, so it also runs after a
        // failure. Otherwise one failed query would hold the count above zero and the timer would
        // stop asking.
        --self->pendingForegroundQueries_;
        self->foregroundAnswered(query, answer);
      });
}

// A value from the latest query is applied. A refusal or a timeout of the latest query counts as
// hidden, while an invalid reply or another error is only logged and leaves the flag as it was.
void AuthenticatedApp::foregroundAnswered(std::int64_t query, const QFuture<bool>& answer) {
  using Kind = MethodChannelException::Kind;
  const bool latest = query == foregroundQuery_;
  bool value = false;
  try {
    value = finishedResult(answer);
  } catch (const MethodChannelException& failure) {
    if (failure.kind() == Kind::invalidReply) {
      qWarning("CARVELO host foreground query failed: %s", failure.what());
      return;
    }
    // A host that refuses or does not serve the channel keeps the app hidden.
    if (latest) applyForeground(false);
    return;
  } catch (const HostAnswerTimeout&) {
    if (latest) applyForeground(false);
    return;
  } catch (const std::exception& failure) {
    qWarning("CARVELO host foreground query failed: %s", failure.what());
    return;
  }
  if (!latest) return;
  // Once access has been checked, an answer that merely confirms the flag is not traced, which
  // keeps the timer's repeats out of the trace.
  if (value != session_->foreground() || !accessChecked_) {
    session_->trace(hostWording(QStringLiteral("Windows foreground: "), QStringLiteral("Desktop foreground: ")) +
                    (value ? QStringLiteral("true") : QStringLiteral("false")));
  }
  applyForeground(value);
}

// The first time in the foreground counts even without a change: with value and foreground() both
// true and accessChecked_ false, access is still checked. Later repeats of true do nothing. This
// check asks for a refresh only outside hosted production.
void AuthenticatedApp::applyForeground(bool value) {
  const bool changed = value != session_->foreground();
  // Set before the access check, so the session already knows it is in the foreground when it
  // resumes access.
  if (changed) session_->setForeground(value);
  if (value && (changed || !accessChecked_)) checkAccess(!hostedProduction());
}

void AuthenticatedApp::checkAccess(bool refresh) {
  // Records the attempt, not its success; a failed check is therefore not repeated by the next
  // unchanged foreground answer but left to the timer or the next change.
  accessChecked_ = true;
  session_->resumeCustomerAccess(refresh);
}

// The approval timer keeps ticking in every access state, so this test is what limits the
// reconnects to the time of waiting.
void AuthenticatedApp::recheckApproval() {
  if (session_->access() != CustomerAccess::waitingForApproval) return;
  session_->connectCustomer(ConnectOptions{.checkingApproval = true});
}

}  // namespace carvelo
