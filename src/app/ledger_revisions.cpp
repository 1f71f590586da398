#include "app/ledger_revisions.h"

namespace carvelo {

void AcceptedLedgerRevision::setValue(std::int64_t value) {
  if (value == value_) return;
  value_ = value;
  emit changed(value_);
}

InventoryRevision::InventoryRevision(AcceptedLedgerRevision& accepted, QObject* parent)
    : QObject(parent), value_(accepted.value()) {
  // A new accepted revision restarts the counter there and always notifies,
  // even when the local bumps had already reached the same number.
  connect(&accepted, &AcceptedLedgerRevision::changed, this, [this](std::int64_t value) {
    value_ = value;
    emit changed(value_);
  });
}

void InventoryRevision::invalidate() {
  ++value_;
  emit changed(value_);
}

void invalidateInventoryAndDashboard(InventoryRevision& revision, const std::function<void()>& reloadDashboard) {
  revision.invalidate();
  if (reloadDashboard) reloadDashboard();
}

}  // namespace carvelo
