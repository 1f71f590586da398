/*
 * Hosts the engine's view in the top-level window and keeps a notification-area icon for it.
 * Creation makes the view controller first, then the icon, then the objects built on the
 * controller's messenger; those objects are dropped before the controller. HandleWindowMessage
 * settles closing, session end and tray events before the engine and the base window see a
 * message. A WM_CLOSE is either turned into hiding, held back while the application is asked, or
 * passed on. exitRequested_ and restoredByUser_ carry the user's choices between these paths.
 */
#include "win/main_window.h"

#include "portable/window_rules.h"

#include <shellapi.h>

namespace carvelo::host {
namespace {

// Win32Window::CreateTopLevelWindow loads the same resource number for the class icon, so the two
// must change together.
constexpr int kIconResource = 101;

// wParam has this meaning only for WM_SIZE; the caller passes SizeKind::other for the rest.
SizeKind SizeKindOf(WPARAM wParam) {
  switch (wParam) {
    case SIZE_RESTORED:
      return SizeKind::restored;
    case SIZE_MINIMIZED:
      return SizeKind::minimized;
    case SIZE_MAXIMIZED:
      return SizeKind::maximized;
    default:
      return SizeKind::other;
  }
}

WindowMessage WindowMessageOf(UINT message) {
  switch (message) {
    case WM_ACTIVATE:
      return WindowMessage::activate;
    case WM_SHOWWINDOW:
      return WindowMessage::showWindow;
    case WM_ACTIVATEAPP:
      return WindowMessage::activateApp;
    case WM_SIZE:
      return WindowMessage::size;
    default:
      return WindowMessage::other;
  }
}

}  // namespace

MainWindow::MainWindow(UiEngine& engine, EngineProject project) : Win32Window(engine), project_(std::move(project)) {}

// The window must go here, while virtual calls still reach this class: from the base destructor,
// OnWindowDestroyed would be the empty base version and the tray icon would stay. That call has
// already dropped everything but platform_, which has to outlast integration_.
MainWindow::~MainWindow() {
  DestroyWindowAndClass();
  exitAgreement_.reset();
  viewController_.reset();
  integration_.reset();
  platform_.reset();
}

bool MainWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;
  RECT client{};
  GetClientRect(GetHandle(), &client);
  viewController_ = Engine().CreateViewController(client.right - client.left, client.bottom - client.top, project_);
  // A controller may exist without an engine or a view. Returning false makes CreateTopLevelWindow
  // report failure, but the window itself stays until DestroyWindowAndClass.
  if (viewController_ == nullptr || !viewController_->HasEngine() || viewController_->ViewWindow() == nullptr) {
    return false;
  }
  viewController_->RegisterHostPlugins();
  taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarCreated");
  AddTrayIcon();
  // The old integration object was built on the old platform object, so it goes before platform_
  // is replaced.
  integration_.reset();
  platform_ = std::make_unique<WinHostPlatform>(GetHandle(), [this] { return IsTrayIconPresent(); });
  integration_ = std::make_unique<WindowsIntegration>(viewController_->Messenger(), *platform_);
  exitAgreement_ = std::make_unique<ExitAgreement>(viewController_->Messenger());
  SetChildView(viewController_->ViewWindow());
  // The window is created without WS_VISIBLE and shown from this callback. The redraw is forced
  // only after the callback is set, so the frame it brings is the one that shows the window.
  viewController_->SetNextFrameCallback([this] { ShowOnFirstFrame(); });
  viewController_->ForceRedraw();
  return true;
}

// Runs more than once per window: DestroyWindowAndClass calls it, and the WM_DESTROY that follows
// calls it again. Each step must therefore tolerate finding nothing left.
void MainWindow::OnWindowDestroyed() {
  exitAgreement_.reset();
  integration_.reset();
  RemoveTrayIcon();
  viewController_.reset();
}

void MainWindow::ShowOnFirstFrame() {
  // A user who has already opened the window from the tray wins over the start-minimized setting.
  if (!restoredByUser_ && integration_ != nullptr && integration_->ShouldStartMinimized()) {
    ShowWindow(GetHandle(), SW_SHOWMINNOACTIVE);
  } else {
    ShowNormal();
  }
}

void MainWindow::AddTrayIcon() {
  // Cleared first because this also runs after the taskbar was made anew; IsTrayIconPresent then
  // reports this attempt, not the old icon.
  trayIconWindow_ = nullptr;
  const HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource));
  if (icon == nullptr) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = GetHandle();
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon;
  wcscpy_s(data.szTip, L"CARVELO");
  if (Shell_NotifyIconW(NIM_ADD, &data)) {
    trayIconWindow_ = GetHandle();
  } else {
    OutputDebugStringW(L"CARVELO: tray icon unavailable.\n");
  }
}

void MainWindow::RemoveTrayIcon() {
  if (trayIconWindow_ == nullptr) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  // The stored handle is used because GetHandle() is already null when the removal starts from
  // WM_DESTROY.
  data.hWnd = trayIconWindow_;
  data.uID = kTrayIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  trayIconWindow_ = nullptr;
}

void MainWindow::RestoreByUser() {
  restoredByUser_ = true;
  ShowWindow(GetHandle(), SW_RESTORE);
  SetForegroundWindow(GetHandle());
}

void MainWindow::ShowTrayMenu() {
  const HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  AppendMenuW(menu, MF_STRING, kTrayOpen, L"Open CARVELO");
  AppendMenuW(menu, MF_STRING, kTrayMinimize, L"Minimize to taskbar");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayExit, L"Exit CARVELO");
  POINT cursor{};
  GetCursorPos(&cursor);
  // Without the foreground the menu would not close when clicking elsewhere.
  SetForegroundWindow(GetHandle());
  // TPM_RETURNCMD returns the chosen id instead of sending WM_COMMAND, and 0 when the menu is
  // dismissed, which is why the commands start at 1.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, GetHandle(), nullptr));
  DestroyMenu(menu);
  // This message does nothing itself, but it forces a task switch to the window; without it the
  // next menu may vanish as soon as it opens.
  PostMessageW(GetHandle(), WM_NULL, 0, 0);
  switch (command) {
    case kTrayOpen:
      RestoreByUser();
      break;
    case kTrayMinimize:
      ShowWindow(GetHandle(), SW_MINIMIZE);
      break;
    case kTrayExit:
      // Set before the close is posted, so that WM_CLOSE skips the close-to-tray branch and
      // reaches MayQuit.
      exitRequested_ = true;
      PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

bool MainWindow::MayQuit() {
  if (exitAgreement_ == nullptr || exitAgreement_->Agreed()) return true;
  // The question does not block. A yes posts a second WM_CLOSE, which passes once Agreed() holds;
  // a no clears exitRequested_, so a later close may go to the tray again.
  exitAgreement_->Ask([this](bool agreed) {
    if (!agreed) {
      exitRequested_ = false;
    } else if (GetHandle() != nullptr) {
      PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
    }
  });
  return false;
}

void MainWindow::HandleTrayCallback(LPARAM lParam) {
  switch (LOWORD(lParam)) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case NIN_BALLOONUSERCLICK:
      RestoreByUser();
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
      ShowTrayMenu();
      break;
    default:
      break;
  }
}

LRESULT MainWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kForegroundRecheckMessage) {
    if (integration_ != nullptr) integration_->NotifyForegroundChanged();
    return 0;
  }
  const WindowMessage kind = WindowMessageOf(message);
  // Posted, not called, so the re-check runs after this message has been handled.
  if (kind != WindowMessage::other &&
      PostsForegroundRecheck(kind, message == WM_SIZE ? SizeKindOf(wParam) : SizeKind::other)) {
    PostMessageW(window, kForegroundRecheckMessage, 0, 0);
  }
  // Tested before MayQuit, so hiding to the tray never asks the application.
  if (message == WM_CLOSE && !exitRequested_ && integration_ != nullptr && integration_->ShouldCloseToTray()) {
    integration_->WithdrawBalloon();
    ShowWindow(window, SW_HIDE);
    return 0;
  }
  // Quitting drops what a form holds: the application may keep the program open.
  if (message == WM_CLOSE && !MayQuit()) return 0;
  // No return here: the message still goes on to the engine and the default handling. The flag
  // keeps a later WM_CLOSE from hiding the window in the tray.
  if (message == WM_QUERYENDSESSION) {
    exitRequested_ = true;
    if (integration_ != nullptr) integration_->WithdrawBalloon();
  }
  // The number is 0 if registration failed. Without that test, the WM_NULL (0) posted by
  // ShowTrayMenu would match.
  if (taskbarCreatedMessage_ != 0 && message == taskbarCreatedMessage_) {
    AddTrayIcon();
    if (!IsTrayIconPresent()) {
      // A window hidden in the tray must never be left without a way back.
      restoredByUser_ = true;
      ShowWindow(window, SW_RESTORE);
    }
    return 0;
  }
  if (message == kTrayCallbackMessage) {
    HandleTrayCallback(lParam);
    return 0;
  }
  // A value from the engine ends the handling, so the base window never sees that message.
  if (viewController_ != nullptr) {
    if (const auto handled = viewController_->HandleTopLevelWindowMessage(window, message, wParam, lParam)) {
      return *handled;
    }
  }
  if (message == WM_FONTCHANGE && viewController_ != nullptr) viewController_->ReloadSystemFonts();
  return Win32Window::HandleWindowMessage(window, message, wParam, lParam);
}

}  // namespace carvelo::host
