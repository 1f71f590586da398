/*
 * Serves the journal in pages and takes pushes. pull and bootstrap read their query first, then
 * open a repeatable read transaction, check the device in it and share pageAnswer; they differ in
 * the upper end, which is the head for pull and the pin for bootstrap. A device goes on by sending
 * nextCursor as the next after until hasMore is false, and in a bootstrap also sends the
 * pinnedCursor back, so that all pages share one end. push hands the parsed request to
 * PushCommitter.
 */
#include "service/ledger/push_commit.h"
#include "service/routes/journal_page.h"
#include "service/routes/member_access.h"
#include "service/routes/request_checks.h"
#include "service/routes/route_refusals.h"
#include "service/routes/shop_routes.h"
#include "service/store/device_store.h"
#include "service/store/pg_transaction.h"

#include <limits>

namespace carvelo::service {
namespace {

// About 4.6e18, above the largest number of 18 digits, so the length check in queryNumber refuses
// a longer cursor before this bound does.
constexpr std::int64_t kLargestCursor = std::numeric_limits<std::int64_t>::max() / 2;

// The numbers of a page's query. pin stays empty for pull, and for a bootstrap call that sends
// none.
struct PageRequest {
  std::int64_t after = 0;
  int limit = 0;
  std::optional<std::int64_t> pin;
};

// The page after `after` up to `upTo`, read on the caller's snapshot; hasMore when entries up to `upTo` remain.
RouteAnswer pageAnswer(pg::Connection& c, const std::string& shopId, const PageRequest& request, std::int64_t upTo,
                       std::optional<std::int64_t> pinnedCursor) {
  // The entries get 2,000,000 - 128 = 1,999,872 bytes, which leaves room for the members
  // journalPageText writes around them.
  const std::vector<JournalEntry> entries =
      JournalStore(c).entries(shopId, request.after, upTo, request.limit, kJournalPageBodyLimit - kJournalPageFrame);
  // An empty page answers the cursor it was asked with, so the device keeps its place.
  const std::int64_t next = entries.empty() ? request.after : entries.back().cursor;
  RouteAnswer answer;
  // With upTo 25, a page whose last entry is at 20 has more and one ending at 25 has not. A pull
  // with after above the head also has no more, as next is then not below upTo.
  answer.bodyText = journalPageText(entries, next, next < upTo, pinnedCursor);
  return answer;
}

}  // namespace

RouteAnswer ShopRoutes::pull(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireShopId(call);
    const std::string deviceId = deviceIdFromQuery(call, {"after", "limit"});
    PageRequest request;
    request.after = requiredQueryNumber(call, "after", 0, kLargestCursor);
    request.limit = static_cast<int>(requiredQueryNumber(call, "limit", 1, kJournalPageEntryLimit));
    // One snapshot: the head and the entries below it agree.
    return pg::runTransaction(
        db,
        [&](pg::Connection& c) {
          // Read through c, inside the transaction, so that the approval and the head come from
          // the same snapshot as the entries.
          const DeviceAccess access = readDeviceAccess(c, call.shopId, call.uid, deviceId);
          requireApprovedDevice(access, call.uid);
          return pageAnswer(c, call.shopId, request, access.shop->journalHead, std::nullopt);
        },
        pg::Isolation::repeatableRead);
  });
}

RouteAnswer ShopRoutes::bootstrap(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireShopId(call);
    const std::string deviceId = deviceIdFromQuery(call, {"after", "limit", "pinnedCursor"});
    PageRequest request;
    request.after = requiredQueryNumber(call, "after", 0, kLargestCursor);
    request.limit = static_cast<int>(requiredQueryNumber(call, "limit", 1, kJournalPageEntryLimit));
    request.pin = queryNumber(call, "pinnedCursor", 0, kLargestCursor);
    return pg::runTransaction(
        db,
        [&](pg::Connection& c) {
          const DeviceAccess access = readDeviceAccess(c, call.shopId, call.uid, deviceId);
          requireApprovedDevice(access, call.uid);
          const std::int64_t head = access.shop->journalHead;
          // Without a pin the replay runs up to the head of this snapshot.
          const std::int64_t pin = request.pin.value_or(head);
          // With head 50 and pin 40, an after of 40 is accepted and gives the empty last page,
          // while an after of 41 or a pin of 51 is refused.
          if (pin > head || request.after > pin) throw RouteRefusal(400, route_code::kInvalidPin);
          // The pin goes in twice: as the end of the page and as the pinnedCursor that the device
          // sends with its next call.
          return pageAnswer(c, call.shopId, request, pin, pin);
        },
        pg::Isolation::repeatableRead);
  });
}

RouteAnswer ShopRoutes::push(pg::Connection& db, const RouteCall& call) const {
  return answerRefusals([&] {
    requireShopId(call);
    const PushRequest request = parsePushRequest(call);
    RouteAnswer answer;
    // Needs a ledger authority: ledger_ is null when the constructor was given none, which
    // hasLedger() tells beforehand.
    answer.bodyText = PushCommitter(*ledger_, clock_, settings_.grantPolicy.offlineActions)
                          .commit(db, call.shopId, call.uid, request);
    return answer;
  });
}

}  // namespace carvelo::service
