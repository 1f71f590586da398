/*
 * Decides a device's pushed operations one by one and journals each new one, accepted or in
 * conflict, inside one transaction. `commit` locks the shop, checks the device and answers replays
 * from the journal; a new operation goes through `checkedDecision`, its accepted entry through
 * `deviceRefusal`, and only then are its records written. The running `head` and `lastSeq` are
 * carried through the loop and stored once at the end. A savepoint around each decision lets a
 * conflict undo what was drawn while the operation still gets its cursor and sequence number.
 */
#include "service/ledger/push_commit.h"

#include "core/records/command_roles.h"
#include "core/support/date_time.h"
#include "core/support/errors.h"
#include "core/support/json.h"
#include "ledger_wire/canonical_json.h"
#include "ledger_wire/command_envelope.h"
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/intent_payload.h"
#include "ledger_wire/ledger_day.h"
#include "ledger_wire/push_contract.h"
#include "ledger_wire/record_comparison.h"
#include "service/fault_hooks.h"
#include "service/ledger/decision_rules.h"
#include "service/routes/member_access.h"
#include "service/store/device_store.h"
#include "service/store/journal_store.h"
#include "service/store/ledger_store.h"
#include "service/store/pg_transaction.h"
#include "service/store/store_rows.h"

#include <QDateTime>
#include <QTimeZone>

namespace carvelo::service {
namespace {

// The commit's times: acceptedAt in UTC, whole milliseconds; the business date in the shop's time zone.
std::string utcStamp(std::int64_t unixSeconds) {
  return toStd(DateTime::fromFieldMicros(unixSeconds * 1'000'000, DateTimeKind::utc).toIsoString());
}

std::string businessDate(std::int64_t unixSeconds, const std::string& timezone) {
  const QTimeZone zone(QByteArray::fromStdString(timezone));
  // An unknown time zone name falls back to UTC. The zone can move the day: 20:00 UTC on 15 July
  // is already 16 July in Asia/Kathmandu.
  const QDateTime at = QDateTime::fromSecsSinceEpoch(unixSeconds, zone.isValid() ? zone : QTimeZone::utc());
  return toStd(at.date().toString(Qt::ISODate));
}

// The device's own write roles decide what the service confirms; the offline grant's narrower table only bounds
// what a device may write without it. Only a customers-only reach reads the command, for its party's kind.
bool mayWriteOnline(const std::string& role, const std::string& type, const Json& command) {
  // Stays empty when the command cannot be read, so `roleMayWrite` is then asked without a party.
  std::optional<PartyKind> party;
  if (writeReach(role, type) == WriteReach::customers) {
    if (const std::optional<LocalCommand> local = wire::localCommandOf(fromStd(type), command)) {
      party = wire::partyKindOf(*local);
    }
  }
  return roleMayWrite(role, type, party);
}

// Checks from the outside in and stops at the first failure: shape, then role, then versions, then
// the authority. The later steps read members such as `commandType` with `at`, so the shape check
// must stay ahead of them.
LedgerDecision checkedDecision(pg::Connection& c, const LedgerAuthority& authority, const CommitContext& context,
                               const Json& operation) {
  // The store keeps no NUL: an operation holding one is its own conflict, whatever else is wrong with it.
  if (holdsNulCharacter(operation)) return LedgerDecision::conflict("invalidRecordField");
  const Json& payload = operation.at("payload");
  if (operation.at("type") != wire::kLedgerCommitType || !wire::isLedgerCommitPayload(payload)) {
    return LedgerDecision::conflict("invalidOperation");
  }
  const std::string& type = payload.at("commandType").get_ref<const std::string&>();
  if (!mayWriteOnline(context.role, type, payload.at("command"))) return LedgerDecision::conflict("permissionDenied");
  const std::optional<std::vector<std::string>> keys = versionsToCheck(
      type, payload.at("command"), payload.at("expectedVersions"), devicesProject(type, context.offlineActions));
  if (!keys) return LedgerDecision::conflict("invalidCommand");
  const Json& expected = payload.at("expectedVersions");
  const std::map<std::string, std::int64_t> held = LedgerStore(c).versions(context.shopId, *keys);
  for (const std::string& key : *keys) {
    const auto found = held.find(key);
    // A key the shop does not hold counts as version 0, so an expected 0 means the record must not
    // exist yet; expected 3 against held 4 is stale.
    if (expected.at(key).get<std::int64_t>() != (found == held.end() ? 0 : found->second)) {
      // The authority runs here only for its conflict code, from which `staleVersionCode` makes
      // the answer; its effects are dropped, and whatever it drew is undone because the result is
      // a conflict.
      return LedgerDecision::conflict(staleVersionCode(authority.decide(c, context, payload).conflictCode));
    }
  }
  return authority.decide(c, context, payload);
}

// The conflict code of an accepted entry that every device would refuse when it
// pulls it (and so could never get past it), naming what is wrong; nothing
// when the entry passes the devices' own check of the text they will read.
std::optional<std::string> deviceRefusal(const std::string& entryText, const Json& payload) {
  try {
    wire::validatedEntryEffects(parseJson(entryText));
    return std::nullopt;
  } catch (const FormatError&) {
  }
  // Reached only when the entry failed the check; the parts are tried in turn to name the cause,
  // and what neither date explains is put down to a record field.
  const Json& occurredAt = payload.at("occurredAt");
  if (!occurredAt.is_string() || !wire::ledgerUtcTimestamp(fromStd(occurredAt.get<std::string>()))) {
    return "invalidOccurredAt";
  }
  try {
    wire::ledgerDay(payload.at("businessDate"));
  } catch (const FormatError&) {
    return "invalidBusinessDate";
  }
  return "invalidRecordField";
}

Json effectsJson(const std::vector<wire::LedgerEffect>& effects) {
  Json list = Json::array();
  for (const wire::LedgerEffect& effect : effects) list.push_back(effect.toJson());
  return list;
}

}  // namespace

std::string PushCommitter::commit(pg::Connection& db, const std::string& shopId, const std::string& uid,
                                  const PushRequest& request) const {
  return pg::runTransaction(
      db,
      [&](pg::Connection& c) {
        const std::optional<Shop> shop = lockShop(c, shopId);
        const DeviceAccess access = readDeviceAccess(c, shopId, uid, request.deviceId);
        requireApprovedDevice(access, uid);

        // Read once, so every operation of the push shares one acceptance time and one business
        // date.
        const std::int64_t now = clock_();
        CommitContext context;
        context.shopId = shopId;
        context.uid = uid;
        context.role = access.membership->role;
        context.deviceId = request.deviceId;
        context.timezone = shop->timezone;
        context.acceptedBusinessDate = businessDate(now, shop->timezone);
        context.offlineActions = offlineActions_;

        JournalStore journal(c);
        std::int64_t head = shop->journalHead;
        std::int64_t lastSeq = access.device->lastSeq;
        std::string results = std::string("{\"") + wire::kPushResults + "\":[";
        for (const PushedOperation& pushed : request.operations) {
          if (&pushed != &request.operations.front()) results += ',';
          // Comes before the sequence check, since a replay carries a number already used: with
          // `lastSeq` 7, a resend of 6, 7 and 8 answers 6 and 7 from the journal and decides only
          // 8.
          if (const std::optional<JournalEntry> journalled = journal.entryOf(shopId, pushed.operationId)) {
            if (journalled->deviceId != request.deviceId || journalled->seq != pushed.seq ||
                !wire::equalJson(parseJson(journalled->operation), pushed.operation)) {
              throw RouteRefusal(409, "operationReused");
            }
            results += pushResultText(*journalled);
            continue;
          }
          if (pushed.seq != lastSeq + 1) throw RouteRefusal(409, "sequenceGap");

          // A conflict undoes whatever the decision drew (an invoice serial, an expense index).
          c.execScript("SAVEPOINT decision");
          LedgerDecision decision = checkedDecision(c, authority_, context, pushed.operation);
          JournalEntry entry;
          entry.cursor = head + 1;
          entry.operationId = pushed.operationId;
          entry.deviceId = request.deviceId;
          entry.uid = uid;
          entry.seq = pushed.seq;
          entry.operation = wire::canonicalJsonText(pushed.operation);
          if (!decision.conflictCode) {
            const Json& payload = pushed.operation.at("payload");
            Json acceptance = Json::object();
            acceptance["acceptedAt"] = utcStamp(now);
            acceptance["timezone"] = shop->timezone;
            acceptance["acceptedBusinessDate"] = context.acceptedBusinessDate;
            acceptance["occurredAt"] = payload.at("occurredAt");
            acceptance["businessDate"] = payload.at("businessDate");
            entry.effects = wire::canonicalJsonText(effectsJson(decision.effects));
            entry.acceptance = wire::canonicalJsonText(acceptance);
            // Size and the devices' check are made on the finished text, so effects and acceptance
            // are filled in first; a failure turns the accepted decision into a conflict before
            // any record is written.
            const std::string entryText = journalEntryText(entry);
            if (entryText.size() > kMaxJournalEntryBytes) {
              decision = LedgerDecision::conflict("entryTooLarge");
            } else if (std::optional<std::string> refused = deviceRefusal(entryText, payload)) {
              decision = LedgerDecision::conflict(std::move(*refused));
            }
          }
          if (decision.conflictCode) {
            // Also undoes the draws of a decision that was accepted and then refused above; the
            // effects and acceptance already filled in must be cleared again.
            c.execScript("ROLLBACK TO SAVEPOINT decision");
            entry.conflictCode = decision.conflictCode;
            entry.effects = "[]";
            entry.acceptance.reset();
            entry.reviewRequired = true;
          } else {
            // Written before the next operation is decided, so that one is judged on these records
            // and versions.
            LedgerStore(c).write(shopId, decision.effects);
          }
          // The savepoint outlives a rollback to it, so both branches release it. The journal
          // entry is appended after that, where the rollback cannot remove it.
          c.execScript("RELEASE SAVEPOINT decision");
          journal.append(shopId, entry);
          head = entry.cursor;
          lastSeq = entry.seq;
          results += pushResultText(entry);
        }
        c.exec("UPDATE shop SET journal_head = $2 WHERE id = $1", {shopId, head});
        c.exec("UPDATE device SET last_seq = $3 WHERE shop_id = $1 AND device_id = $2",
               {shopId, request.deviceId, lastSeq});
        CARVELO_FAULT_HOOK("before-commit", "push");
        return results + "]}";
      },
      pg::Isolation::readCommitted);
}

}  // namespace carvelo::service
