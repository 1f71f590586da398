/*
 * Declares a notification opt-in tile in two parts. A free function reduces the source's state to
 * plain values, and a widget holds the checkbox, subtitle and recheck button that such values
 * describe.
 */
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace carvelo {

class ForegroundNotifications;
class ForegroundNotificationsScope;

// What the opt-in switch shows for the source's current state.
struct LocalNotificationTileView {
  // The defaults describe a switch that is off, greyed out and without a recheck button, so a view
  // with nothing filled in offers no action.
  bool checked = false;
  bool enabled = false;
  QString subtitle;
  bool showRecheck = false;
  bool recheckEnabled = false;
};

LocalNotificationTileView localNotificationTileView(const ForegroundNotifications& source);

// The per-workspace opt-in switch; an empty box without a source.
class LocalNotificationSettingsTile : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Local device notifications");

  explicit LocalNotificationSettingsTile(std::shared_ptr<ForegroundNotificationsScope> source,
                                         QWidget* parent = nullptr);

  QCheckBox* toggle() const { return toggle_; }
  QLabel* subtitle() const { return subtitle_; }
  QPushButton* recheck() const { return recheck_; }

 private:
  void rebuild();

  std::shared_ptr<ForegroundNotificationsScope> source_;
  // Null until the widgets are created, so callers of the three accessors above must allow for
  // null.
  QCheckBox* toggle_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton* recheck_ = nullptr;
};

}  // namespace carvelo
