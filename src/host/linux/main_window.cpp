#include "linux/main_window.h"

#include "linux/linux_host_platform.h"
#include "linux/program_icon.h"
#include "linux/tray_icon.h"
#include "portable/windows_integration.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>

namespace carvelo::host {
namespace {

SizeKind SizeKindOf(Qt::WindowStates states) {
  if (states & Qt::WindowMinimized) return SizeKind::minimized;
  if (states & Qt::WindowMaximized) return SizeKind::maximized;
  if (states & Qt::WindowFullScreen) return SizeKind::other;
  return SizeKind::restored;
}

}  // namespace

MainWindow::MainWindow(BinaryMessenger& messenger, std::string executablePath) : exitAgreement_(messenger) {
  setWindowTitle(QStringLiteral("CARVELO"));
  const QIcon icon = ProgramIcon();
  setWindowIcon(icon);
  // Qt applies the screen's scale itself: the place and size stay logical.
  move(kMainWindowLogicalRect.x, kMainWindowLogicalRect.y);
  resize(kMainWindowLogicalRect.width, kMainWindowLogicalRect.height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWidget(this);
  layout->addWidget(view_);

  tray_ = std::make_unique<TrayIcon>(TrayIcon::Actions{
                                         [this] { RestoreByUser(); },
                                         [this] { showMinimized(); },
                                         [this] { RequestExit(); },
                                     },
                                     icon);
  platform_ = std::make_unique<LinuxHostPlatform>(this, tray_.get(), std::move(executablePath));
  integration_ = std::make_unique<WindowsIntegration>(messenger, *platform_);
  view_->setFocus();

  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(application, &QGuiApplication::applicationStateChanged, this,
            [this] { AfterWindowMessage(WindowMessage::activateApp); });
#ifndef QT_NO_SESSIONMANAGER
    connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { OnSessionEnding(); });
#endif
  }
}

MainWindow::~MainWindow() {
  // The integration goes first, then the tray icon, then the view.
  integration_.reset();
  if (tray_) tray_->Remove();
  tray_.reset();
  platform_.reset();
}

void MainWindow::ShowOnFirstFrame() {
  // Joined here, not when the window is made: asking the desktop for its
  // tray and drawing the icon wait until the application has started.
  if (!trayAdded_) {
    trayAdded_ = true;
    tray_->Add();
  }
  FitOnScreen();
  // The frame's size is known only once the window manager has framed the
  // window: it is fitted again then.
  fitWhenFramed_ = true;
  if (!restoredByUser_ && integration_ && integration_->ShouldStartMinimized()) {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    showMinimized();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
  } else {
    showNormal();
  }
}

void MainWindow::FitOnScreen() {
  QScreen* target = QGuiApplication::screenAt(frameGeometry().center());
  if (!target) target = screen();
  if (!target) return;
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  const QRect area = target->availableGeometry();
  const WindowRect wanted{outer.x(), outer.y(), outer.width(), outer.height()};
  const WindowRect fitted = FitIntoArea(wanted, {area.x(), area.y(), area.width(), area.height()});
  if (fitted == wanted) return;
  // A top-level window's place is its frame's; its size is what lies inside.
  move(fitted.x, fitted.y);
  resize(fitted.width - (outer.width() - inner.width()), fitted.height - (outer.height() - inner.height()));
}

void MainWindow::RestoreByUser() {
  restoredByUser_ = true;
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::RequestExit() {
  exitRequested_ = true;
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void MainWindow::OnSessionEnding() {
  exitRequested_ = true;
  if (integration_) integration_->WithdrawBalloon();
}

void MainWindow::AfterWindowMessage(WindowMessage message, SizeKind size) {
  if (!PostsForegroundRecheck(message, size)) return;
  // Posted, so the application re-queries only after this change is done.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (integration_) integration_->NotifyForegroundChanged();
      },
      Qt::QueuedConnection);
}

bool MainWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ActivationChange:
      AfterWindowMessage(WindowMessage::activate);
      break;
    case QEvent::Show:
    case QEvent::Hide:
      AfterWindowMessage(WindowMessage::showWindow);
      break;
    case QEvent::WindowStateChange:
      AfterWindowMessage(WindowMessage::size, SizeKindOf(windowState()));
      break;
    case QEvent::Resize:
      if (windowState() == Qt::WindowNoState) {
        AfterWindowMessage(WindowMessage::size, SizeKind::restored);
      }
      [[fallthrough]];
    case QEvent::Move:
      if (fitWhenFramed_ && frameGeometry() != geometry()) {
        fitWhenFramed_ = false;
        FitOnScreen();
      }
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!exitRequested_ && integration_ && integration_->ShouldCloseToTray()) {
    integration_->WithdrawBalloon();
    hide();
    event->ignore();
    return;
  }
  // Quitting drops what a form holds: the application may keep the program open.
  if (!exitAgreement_.Agreed()) {
    event->ignore();
    exitAgreement_.Ask([this](bool agreed) {
      if (agreed) {
        close();
      } else {
        exitRequested_ = false;
      }
    });
    return;
  }
  event->accept();
  if (quitOnClose_) QCoreApplication::exit(0);
}

}  // namespace carvelo::host
