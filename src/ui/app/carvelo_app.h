#pragma once

#include "app/router.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace carvelo {

class AppScope;
class CarveloPresentation;
class MethodChannel;
class RouteFrame;
class StatusStrip;

// The main app root every mode ends in: the theme and title, the routed
// page, the status strip above it while the workspace is offline or
// read-only, the presentation flag and the notification host around it all.
class CarveloApp : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("CARVELO \u2014 Medicine Management");
  static inline const QString kOfflineText =
      QStringLiteral("Offline \u00b7 Saved on this device. Sales are confirmed when you reconnect.");
  // A signed-in role that may only read the business it opened.
  static inline const QString kReadOnlyRoleText =
      QStringLiteral("Read-only on this device: your role can view this business but not change it.");

  // `scope` must outlive the app root.
  CarveloApp(AppScope& scope, bool offline, QWidget* parent = nullptr);
  ~CarveloApp() override;

  AppScope& scope() const { return scope_; }
  // The page of the current location (an empty box when its route builds none).
  QWidget* page() const { return page_; }
  // Null while the workspace is online and writable.
  StatusStrip* statusStrip() const { return strip_; }
  bool offline() const { return offline_; }
  // The signed-in workspace went offline or back online, or its role's
  // writes changed: the strip follows.
  void setOffline(bool offline);

 private:
  // The strip's text; empty while the workspace is online and writable.
  QString stripText(bool offline) const;
  void showStatusStrip();
  void showCurrentLocation();

  AppScope& scope_;
  bool offline_;
  CarveloPresentation* presentation_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  StatusStrip* strip_ = nullptr;
  RouteFrame* frame_ = nullptr;
  QPointer<QWidget> page_;
  RouteMatch shownMatch_;
  // The host asks on it before quitting; null without a host.
  std::unique_ptr<MethodChannel> exitChannel_;
};

}  // namespace carvelo
