#pragma once

#include "core/records/dashboard_snapshot.h"

#include <string>

namespace carvelo {

// Writes a snapshot straight as the compact text of
// DemoSnapshotCodec::toJson(snapshot).dump(), without building the tree.
class SnapshotTextWriter {
 public:
  std::string write(const DashboardSnapshot& snapshot);

  // False when a text held a lone surrogate, which UTF-8 cannot carry, so the
  // text would not read back to the same snapshot.
  bool lossless() const { return lossless_; }

 private:
  bool lossless_ = true;
};

// True only when the document reader would accept every record of the
// snapshot and read back exactly the same snapshot (the relation checks not
// included). False may also mean "not sure": callers then take the tree path.
bool readsBackUnchanged(const DashboardSnapshot& snapshot);

}  // namespace carvelo
