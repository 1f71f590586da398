/*
 * Keeps the devices of shops and the audit rows of their grants, running each public operation as
 * one pg::runTransaction on the shared connection. An operation that changes a device reads it in
 * the same transaction and derives its StoreOutcome from what it found, so an expected refusal
 * comes back as a value and a store failure as an exception. The grant and registration paths
 * first read shop, membership and device together and hand them to the caller's callback, which
 * can throw before the first write. Transaction bodies may be run again on a retry, so they keep
 * their results in locals and return them.
 */
#include "service/store/device_store.h"

#include "service/fault_hooks.h"
#include "service/store/pg_transaction.h"
#include "service/store/store_rows.h"

namespace carvelo::service {
namespace {

// Does not report whether a row matched; approveDevice and revokeDevice first read the device in
// the same transaction and return early when it is absent.
void setStatus(pg::Connection& c, const std::string& shopId, const std::string& deviceId, DeviceStatus status) {
  c.exec("UPDATE device SET status = $3 WHERE shop_id = $1 AND device_id = $2", {shopId, deviceId, toText(status)});
}

// Puts one space between words: {"sell", "refund"} becomes "sell refund", and an empty list
// becomes an empty text. A word that itself held a space could not be told apart afterwards.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

void insertGrant(pg::Connection& c, const IssuedGrant& grant) {
  c.exec(
      "INSERT INTO grant_issued (grant_id, shop_id, device_id, uid, role, auth_epoch, actions, kid, iat, exp)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
      {grant.grantId, grant.shopId, grant.deviceId, grant.uid, grant.role, grant.authEpoch, joined(grant.actions),
       grant.kid, grant.iat, grant.exp});
}

}  // namespace

DeviceAccess readDeviceAccess(pg::Connection& c, const std::string& shopId, const std::string& uid,
                              const std::string& deviceId) {
  // Runs three reads on the caller's connection and opens no transaction itself. Absence is left
  // to the caller to judge, since each part is optional.
  return DeviceAccess{readShop(c, shopId), readMembership(c, shopId, uid), readDevice(c, shopId, deviceId)};
}

DeviceStore::Registration DeviceStore::registerDevice(const std::string& shopId, const std::string& deviceId,
                                                      const std::string& uid, const std::string& displayName,
                                                      const AccessCheck& admit) {
  // Read committed, and an insert that leaves a device already there alone: the tills of a shop that all
  // register at one moment never collide, and the device read after the insert is the one that stands.
  Registration registration = pg::runTransaction(
      connection_,
      [&](pg::Connection& c) -> Registration {
        // Comes before the insert, so a throw from admit leaves nothing to undo. It also comes
        // before the shop test, so admit must cope with an empty shop.
        if (admit) admit(readDeviceAccess(c, shopId, uid, deviceId));
        if (!readShop(c, shopId)) return {StoreOutcome::notFound, std::nullopt};
        const pg::Result insert = c.exec(
            "INSERT INTO device (shop_id, device_id, uid, display_name) VALUES ($1, $2, $3, $4)"
            " ON CONFLICT (shop_id, device_id) DO NOTHING",
            {shopId, deviceId, uid, displayName});
        // An existing (shop_id, device_id) makes the insert affect 0 rows instead of failing,
        // which keeps the transaction usable for the read below.
        const bool inserted = insert.affectedRows() == 1;
        std::optional<Device> device = readDevice(c, shopId, deviceId);
        if (!inserted) {
          // With the id held by user A, a repeat by A gives unchanged and a call by B gives
          // conflict. Either way the stored display name stays; the new one is dropped.
          const bool same = device && device->uid == uid;
          return {same ? StoreOutcome::unchanged : StoreOutcome::conflict, std::move(device)};
        }
        CARVELO_FAULT_HOOK("before-commit", "register-device");
        return {StoreOutcome::done, std::move(device)};
      },
      pg::Isolation::readCommitted);
  // Reached once the transaction has returned without throwing, also when the outcome was
  // unchanged, conflict or notFound.
  CARVELO_FAULT_HOOK("after-commit", "register-device");
  return registration;
}

// Only a device that is neither approved nor revoked moves on to approved. Testing for revoked
// before the update is what keeps a revocation final.
StoreOutcome DeviceStore::approveDevice(const std::string& shopId, const std::string& deviceId) {
  const StoreOutcome outcome = pg::runTransaction(connection_, [&](pg::Connection& c) {
    const std::optional<Device> device = readDevice(c, shopId, deviceId);
    if (!device) return StoreOutcome::notFound;
    if (device->status == DeviceStatus::approved) return StoreOutcome::unchanged;
    if (device->status == DeviceStatus::revoked) return StoreOutcome::conflict;
    setStatus(c, shopId, deviceId, DeviceStatus::approved);
    CARVELO_FAULT_HOOK("before-commit", "approve-device");
    return StoreOutcome::done;
  });
  CARVELO_FAULT_HOOK("after-commit", "approve-device");
  return outcome;
}

// Unlike approval this has no conflict case: a pending device and an approved one both become
// revoked, and a repeat changes nothing.
StoreOutcome DeviceStore::revokeDevice(const std::string& shopId, const std::string& deviceId) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    const std::optional<Device> device = readDevice(c, shopId, deviceId);
    if (!device) return StoreOutcome::notFound;
    if (device->status == DeviceStatus::revoked) return StoreOutcome::unchanged;
    setStatus(c, shopId, deviceId, DeviceStatus::revoked);
    return StoreOutcome::done;
  });
}

std::optional<Device> DeviceStore::device(const std::string& shopId, const std::string& deviceId) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) { return readDevice(c, shopId, deviceId); });
}

std::vector<Device> DeviceStore::devices(const std::string& shopId) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    const pg::Result result = c.exec(
        std::string("SELECT ") + kDeviceColumns + " FROM device WHERE shop_id = $1 ORDER BY device_id", {shopId});
    std::vector<Device> all;
    for (int row = 0; row < result.rows(); ++row) all.push_back(deviceFromRow(result, row));
    return all;
  });
}

DeviceAccess DeviceStore::access(const std::string& shopId, const std::string& uid, const std::string& deviceId) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) { return readDeviceAccess(c, shopId, uid, deviceId); });
}

void DeviceStore::recordGrant(const IssuedGrant& grant) {
  pg::runTransaction(connection_, [&](pg::Connection& c) { insertGrant(c, grant); });
}

IssuedGrant DeviceStore::issueGrant(const std::string& shopId, const std::string& uid, const std::string& deviceId,
                                    const std::function<IssuedGrant(const DeviceAccess&)>& make) {
  return pg::runTransaction(connection_, [&](pg::Connection& c) {
    // The access is read in the transaction that writes the audit row, and make runs between the
    // two. The caller gets the grant only after its row is recorded; if the insert throws, no
    // grant is returned.
    IssuedGrant grant = make(readDeviceAccess(c, shopId, uid, deviceId));
    insertGrant(c, grant);
    return grant;
  });
}

}  // namespace carvelo::service
