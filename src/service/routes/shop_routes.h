#pragma once

#include "service/grants/grant_key.h"
#include "service/grants/offline_grant.h"
#include "service/identity/unix_clock.h"
#include "service/ledger/ledger_authority.h"
#include "service/routes/route_call.h"
#include "service/store/pg_connection.h"

#include <string>

namespace carvelo::service {

// The routes a signed-in user reaches below /v1/shops/. Each takes the
// caller's database connection and one verified call; a malformed call
// (unknown or missing members, wrong types, shop ids outside
// ^[A-Za-z0-9_-]{1,64}$, device ids outside ^[A-Za-z0-9_-]{1,80}$) answers
// 400 invalidRequest before anything is
// read or written. Store failures pass on as pg::Error.
class ShopRoutes {
 public:
  struct Settings {
    std::string identityProject;  // the identity project devices are built for
    OfflineGrantPolicy grantPolicy;
  };

  // std::invalid_argument for a grant lease below one second. Without a ledger authority the service takes
  // no pushes (hasLedger() is false).
  ShopRoutes(GrantKey grantKey, Settings settings, UnixClock clock, const LedgerAuthority* ledger = nullptr);

  // GET /v1/shops/: {"businesses":[{shopId, role, status, businessName}]}
  // for the user's active memberships; status "active" or "pendingApproval".
  RouteAnswer businesses(pg::Connection& db, const RouteCall& call) const;

  // POST devices/register {deviceId, displayName}: {deviceId, status} once
  // approved; a new or waiting device answers 428 deviceApprovalRequired.
  RouteAnswer registerDevice(pg::Connection& db, const RouteCall& call) const;
  // POST devices/revoke {deviceId}: owners and managers only.
  RouteAnswer revokeDevice(pg::Connection& db, const RouteCall& call) const;

  // GET authorization/evidence?deviceId=: the eight members of the member's
  // current authorization. A deactivated member is refused, never answered
  // with active false: the device would take that for malformed evidence.
  RouteAnswer evidence(pg::Connection& db, const RouteCall& call) const;
  // POST authorization/offline-grant {deviceId}: the signed grant envelope,
  // recorded before it is answered.
  RouteAnswer offlineGrant(pg::Connection& db, const RouteCall& call) const;

  // GET sync/capabilities?deviceId=: the hosted deployment's capabilities document.
  RouteAnswer capabilities(pg::Connection& db, const RouteCall& call) const;
  // GET sync/status?deviceId=: {"lastSeq"}.
  RouteAnswer syncStatus(pg::Connection& db, const RouteCall& call) const;

  // GET sync/pull?deviceId=&after=&limit=: the journal entries after the cursor, in cursor order, as many as
  // the limit (1 to 100) and a body of 2,000,000 bytes allow: {entries, nextCursor, hasMore}.
  RouteAnswer pull(pg::Connection& db, const RouteCall& call) const;
  // GET sync/bootstrap?deviceId=&after=&limit=[&pinnedCursor=]: the same pages, only up to the pin (without
  // one, the head when asked), with contractVersion 2 and pinnedCursor; 400 invalidPin for a pin above the
  // head or an after above the pin.
  RouteAnswer bootstrap(pg::Connection& db, const RouteCall& call) const;
  // POST sync/push {deviceId, operations}: one result per operation, in order; 400 invalidPush for a
  // malformed body, 409 operationReused or sequenceGap for the whole push (nothing of it kept).
  RouteAnswer push(pg::Connection& db, const RouteCall& call) const;
  bool hasLedger() const { return ledger_ != nullptr; }

  const GrantKey& grantKey() const { return grantKey_; }

 private:
  GrantKey grantKey_;
  Settings settings_;
  std::int64_t leaseSeconds_;
  UnixClock clock_;
  const LedgerAuthority* ledger_;
};

}  // namespace carvelo::service
