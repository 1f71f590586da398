#pragma once

#include "app/app_scope.h"

#include <QList>
#include <QObject>

#include <memory>

namespace carvelo {

// What the medicines page read last, watched on for its next visit while
// the workspace stays as it was: the page opened again, or a search taken
// back to a text just shown, has its answer at once instead of asking the
// workspace again. Let go when the inventory changes. One per scope.
class KeptInventory : public QObject {
 public:
  // The last few pages asked for.
  static constexpr int kKeptPages = 4;

  static KeptInventory& of(AppScope& scope);

  void keep(std::shared_ptr<DashboardSource> workspace);
  void keep(std::shared_ptr<InventoryPageSource> page);

 private:
  explicit KeptInventory(AppScope& scope);
  void drop();

  std::shared_ptr<DashboardSource> workspace_;
  QList<std::shared_ptr<InventoryPageSource>> pages_;  // most recent first
};

}  // namespace carvelo
