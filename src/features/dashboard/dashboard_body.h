#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace carvelo {

class DashboardController;
struct DashboardSummary;

// The body of a dashboard page: the loading or failure part while there is
// no snapshot to show, else the content, built anew for each snapshot.
class DashboardBody : public QWidget {
  Q_OBJECT

 public:
  using Build = std::function<QWidget*(const DashboardSummary&)>;

  DashboardBody(DashboardController& controller, QWidget* loading, QWidget* failure, Build build,
                QWidget* parent = nullptr);

  // Shows the controller's state; the owner calls it once it listens.
  void refresh();
  // The content of the shown snapshot; null before one.
  QWidget* content() const;

 signals:
  void contentBuilt();

 private:
  DashboardController& controller_;
  QWidget* loading_;
  QWidget* failure_;
  Build build_;
  QVBoxLayout* layout_;
  SnapshotPtr shown_;
  QPointer<QWidget> content_;
};

}  // namespace carvelo
