#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

namespace carvelo {

// The ledger revision the workspace has accepted: fixed outside sync, raised
// in place by the signed-in workspace after a sync cycle that moved records.
class AcceptedLedgerRevision : public QObject {
  Q_OBJECT

 public:
  explicit AcceptedLedgerRevision(std::int64_t value = 0, QObject* parent = nullptr) : QObject(parent), value_(value) {}

  std::int64_t value() const { return value_; }
  void setValue(std::int64_t value);

 signals:
  void changed(std::int64_t value);

 private:
  std::int64_t value_;
};

// The inventory revision: the accepted revision plus the local bumps since it
// last changed. Inventory sources depend on it.
class InventoryRevision : public QObject {
  Q_OBJECT

 public:
  explicit InventoryRevision(AcceptedLedgerRevision& accepted, QObject* parent = nullptr);

  std::int64_t value() const { return value_; }
  // Adds one.
  void invalidate();

 signals:
  void changed(std::int64_t value);

 private:
  std::int64_t value_;
};

// The shared refresh step after a write: the inventory sources are marked
// first, then the caller's dashboard reload runs.
void invalidateInventoryAndDashboard(InventoryRevision& revision, const std::function<void()>& reloadDashboard);

}  // namespace carvelo
