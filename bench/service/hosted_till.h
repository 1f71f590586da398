#pragma once

#include "core/engine/apply_command.h"
#include "core/support/date_time.h"
#include "core/support/json.h"
#include "data/local/workspace_write_transaction.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::bench {

// A device of a hosted shop: its workspace file journals each command with
// its sync context, as the device's own writes do, and gives the wire
// operation the sync cycle would send; the answers settle its registry as
// own acceptances. Kept in a file, so a later run goes on from it.
class HostedTill {
 public:
  explicit HostedTill(const QString& path);

  // The command written on the device at `now`, as its wire intent {type,
  // payload}; nothing when the device refused it (the engines, or a
  // translation the service could never take).
  std::optional<Json> write(const BusinessCommand& command, const DateTime& now);
  // The same write without its translation: whether the device journalled
  // it. The intents follow from `nextIntents`, on any thread.
  bool record(const BusinessCommand& command, const DateTime& now);
  // The wire intents of the next `count` journalled operations, in the
  // order they were journalled, as a sync cycle stages them.
  std::vector<Json> nextIntents(std::size_t count);
  // The states the device has moved on from, for the caller to let go of
  // where it costs no writing time.
  std::vector<SnapshotPtr> takeRetired();
  // The results of a push of operations this till wrote: the accepted
  // records settle; a conflict throws, since the till cannot go on from one.
  void settle(const Json& results);
  // Another device's accepted entry, pulled from the journal, applied as the
  // device's sync cycle applies a page.
  void applyPulled(const Json& entry);

  // The device's state after its last write (null before the first).
  const SnapshotPtr& snapshot() const { return snapshot_; }
  // Why the last refused command was refused.
  const std::string& refusal() const { return refusal_; }

 private:
  QString path_;
  WorkspaceWriteOptions options_;
  SnapshotPtr snapshot_;
  std::string refusal_;
  std::vector<SnapshotPtr> retired_;
  std::int64_t translatedRow_ = 0;  // the journal's last row `nextIntents` gave
};

// A device that pushes: its operations are numbered from the seq after the
// service's last one for it.
class PushingDevice {
 public:
  PushingDevice(std::string shopId, std::string deviceId, std::int64_t lastSeq)
      : shopId_(std::move(shopId)), deviceId_(std::move(deviceId)), seq_(lastSeq) {}

  // The intent as this device's next operation {operationId, seq, type, payload}.
  Json operation(const Json& intent);

  const std::string& shopId() const { return shopId_; }
  const std::string& deviceId() const { return deviceId_; }
  std::int64_t lastSeq() const { return seq_; }

 private:
  std::string shopId_;
  std::string deviceId_;
  std::int64_t seq_;
};

}  // namespace carvelo::bench
