#pragma once

#include "core/records/dashboard_snapshot.h"

#include <functional>
#include <memory>

namespace carvelo {

// What was last read of one snapshot under one key, for every screen opened
// over it: a page opened again takes the figures already read instead of
// going through the history again. It holds no snapshot, so one that is gone
// is never taken for a later one. For the UI thread only.
template <typename Value, typename Key = bool>
class SnapshotMemo {
 public:
  std::shared_ptr<const Value> of(const SnapshotPtr& snapshot, const Key& key, const std::function<Value()>& read) {
    if (!value_ || !(key_ == key) || snapshot_.lock() != snapshot) {
      value_ = std::make_shared<const Value>(read());
      snapshot_ = snapshot;
      key_ = key;
    }
    return value_;
  }

 private:
  std::weak_ptr<const DashboardSnapshot> snapshot_;
  Key key_{};
  std::shared_ptr<const Value> value_;
};

}  // namespace carvelo
