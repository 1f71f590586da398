#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace carvelo {

class Router;

// Back and forward over the visited locations (full text, path and query),
// oldest first. A back or forward step only names its target; the index
// moves when the router reports that location.
class NavigationHistory : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCapacity = 50;

  explicit NavigationHistory(QObject* parent = nullptr) : QObject(parent) {}

  const QStringList& entries() const { return entries_; }
  int index() const { return index_; }

  void record(const QString& location);
  std::optional<QString> backTarget();
  std::optional<QString> forwardTarget();

 signals:
  void changed();

 private:
  QStringList entries_;
  int index_ = -1;
  std::optional<int> pendingTarget_;
};

// Keeps a history recording the router's locations from now on, starting
// with its current one; stops when either is destroyed.
void followRouter(NavigationHistory& history, Router& router);

// Goes to the forward target when `forward`, else the back target; false
// when there is none.
bool navigateHistory(Router& router, NavigationHistory& history, bool forward);

}  // namespace carvelo
