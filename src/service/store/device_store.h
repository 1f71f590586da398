#pragma once

#include "service/store/pg_connection.h"
#include "service/store/store_records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::service {

// What a device route needs to decide, read in one snapshot.
struct DeviceAccess {
  std::optional<Shop> shop;
  std::optional<Membership> membership;  // the user's, active or not
  std::optional<Device> device;          // whoever registered it
};

// The access of a user with a device, read inside the caller's transaction.
DeviceAccess readDeviceAccess(pg::Connection& c, const std::string& shopId, const std::string& uid,
                              const std::string& deviceId);

// The devices of each shop and the grants handed to them. Each operation
// is one transaction. Throws pg::Error when the store fails.
class DeviceStore {
 public:
  explicit DeviceStore(pg::Connection& connection) : connection_(connection) {}

  // A route's check of the user's access, run inside the operation's
  // transaction on what it reads: it throws to refuse, and then nothing is
  // written. It may run more than once (the transaction is retried).
  using AccessCheck = std::function<void(const DeviceAccess&)>;

  struct Registration {
    StoreOutcome outcome;
    std::optional<Device> device;  // as stored after the call
  };
  // A new pending device (done); the same device of the same user again
  // (unchanged, as it stands, revoked included); the device id held by
  // another user (conflict); no such shop (notFound, no device).
  // With `admit`, only once it accepted the access read in the same transaction.
  Registration registerDevice(const std::string& shopId, const std::string& deviceId, const std::string& uid,
                              const std::string& displayName, const AccessCheck& admit = {});
  // done, unchanged (already approved), conflict (revoked: a revocation is final) or notFound.
  StoreOutcome approveDevice(const std::string& shopId, const std::string& deviceId);
  // done, unchanged (already revoked) or notFound.
  StoreOutcome revokeDevice(const std::string& shopId, const std::string& deviceId);

  std::optional<Device> device(const std::string& shopId, const std::string& deviceId);
  // A shop's devices in device id order.
  std::vector<Device> devices(const std::string& shopId);
  DeviceAccess access(const std::string& shopId, const std::string& uid, const std::string& deviceId);

  // The audit row of a grant; pg::Error when its device does not exist.
  void recordGrant(const IssuedGrant& grant);
  // The grant `make` builds from the user's access, recorded in the same
  // transaction; `make` throws to refuse (nothing is written) and may run
  // more than once.
  IssuedGrant issueGrant(const std::string& shopId, const std::string& uid, const std::string& deviceId,
                         const std::function<IssuedGrant(const DeviceAccess&)>& make);

 private:
  pg::Connection& connection_;
};

}  // namespace carvelo::service
