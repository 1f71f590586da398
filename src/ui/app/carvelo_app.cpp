#include "ui/app/carvelo_app.h"

#include "app/app_scope.h"
#include "app/exit_requests.h"
#include "app/host_channel.h"
#include "app/workspace_access_session.h"
#include "channel/channel_names.h"
#include "channel/method_channel.h"
#include "ui/app/app_pages.h"
#include "ui/app/discard_draft_dialog.h"
#include "ui/app/local_notification_host.h"
#include "ui/app/status_strip.h"
#include "ui/design_system/page_storage.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/routed_page.h"
#include "ui/design_system/theme.h"
#include "ui/shell/route_frame.h"

#include <QLocale>
#include <QVBoxLayout>

namespace carvelo {

CarveloApp::CarveloApp(AppScope& scope, bool offline, QWidget* parent)
    : QWidget(parent), scope_(scope), offline_(offline) {
  setObjectName(QStringLiteral("carvelo-app"));
  setWindowTitle(kTitle);
  // No locale of its own: the toolkit's default, English as used in the US.
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  applyCarveloTheme(this, buildCarveloTheme());

  body_ = new QWidget;
  body_->setObjectName(QStringLiteral("carvelo-app-body"));
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  // Scroll offsets and other page memory outlive the pages of one visit.
  PageStorageBucket::ensureOn(body_);
  showStatusStrip();
  frame_ = new RouteFrame(scope_, {.offline = [this] { return offline_; }});
  bodyLayout_->addWidget(frame_, 1);

  presentation_ = new CarveloPresentation(scope_.mobilePresentationProvider());
  presentation_->setChild(body_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new LocalNotificationHost(scope_, presentation_));

  scope_.medicineDraftGuardProvider().setConfirmation(&showDiscardDraftDialog);
  if (auto messenger = hostMessenger()) {
    exitChannel_ = std::make_unique<MethodChannel>(std::move(messenger), kLifecycleChannel);
    answerExitRequests(*exitChannel_, scope_.medicineDraftGuardProvider(), this);
  }
  // The history records from the first page on.
  scope_.navigationHistoryProvider();
  Router& router = scope_.routerProvider();
  connect(&router, &Router::locationChanged, this, [this] { showCurrentLocation(); });
  showCurrentLocation();
}

CarveloApp::~CarveloApp() {
  if (exitChannel_) exitChannel_->setMethodCallHandler({});
}

void CarveloApp::setOffline(bool offline) {
  offline_ = offline;
  showStatusStrip();
}

// Replaces the strip only when what it says changed.
void CarveloApp::showStatusStrip() {
  const QString text = stripText(offline_);
  if (strip_ && strip_->offline() == offline_ && strip_->textWidget()->text() == text) return;
  delete strip_;
  strip_ = nullptr;
  if (text.isEmpty()) return;
  strip_ = new StatusStrip(offline_, text);
  bodyLayout_->insertWidget(0, strip_);
}

QString CarveloApp::stripText(bool offline) const {
  if (offline) return kOfflineText;
  const ApplicationEnvironment& environment = scope_.environmentProvider();
  if (environment.isReadOnly()) return environment.transactionNotice();
  // A signed-in workspace that refuses writes does so for the user's role.
  const auto& session = scope_.authenticatedWorkspaceSessionProvider();
  const bool writable = scope_.workspaceWritable() && (!session || session->acceptsWrites());
  if (environment.mode() == ApplicationMode::sync && !writable) return kReadOnlyRoleText;
  return {};
}

void CarveloApp::showCurrentLocation() {
  Router& router = scope_.routerProvider();
  const RouteMatch& match = router.current();
  if (page_ && !needsFreshPage(shownMatch_, match)) {
    // Same page, other query: the page keeps its state and hears of it.
    shownMatch_ = match;
    if (auto* routed = dynamic_cast<RoutedPage*>(page_.data())) routed->updateRoute(match);
    frame_->showPage(page_, match.location);
    return;
  }
  QWidget* next = nullptr;
  if (!match.found()) {
    next = new NotFoundPage(router);
  } else if (match.route->page) {
    next = match.route->page(match);
  }
  if (!next) next = new QWidget;  // a route without a page shows an empty box
  next->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  // The frame drops the old page later: it may be the sender of this navigation.
  page_ = next;
  shownMatch_ = match;
  frame_->showPage(next, match.location);
  router.setPageContext(next);
}

}  // namespace carvelo
