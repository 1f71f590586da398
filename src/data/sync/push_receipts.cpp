/*
 * Checks the service's answers against the wire parts that were sent and writes them to the local
 * database. A push's acknowledgment and the journal's echo of a part take the same path: check the
 * result, store it on the part, then move the local operation once its parts allow it. A failed
 * push instead gives its pending parts a later attempt time. Each path renews the sync lease
 * before it writes. A stored receipt is never replaced, only compared with a repeat.
 */
#include "data/sync/push_receipts.h"

#include "core/support/json_members.h"
#include "data/hosted/sync_http_exception.h"
#include "data/local/local_database.h"
#include "data/sync/sync_lease.h"
#include "ledger_wire/push_contract.h"

#include <optional>

namespace carvelo {

namespace {

Json memberOrNull(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? Json() : *found;
}

// The members of a receipt the service answers for, absent ones as null.
Json receiptContract(const Json& result) {
  // Building from fixed name lists drops further members and gives absent ones an explicit null,
  // so two receipts can be compared as whole values.
  Json contract = Json::object();
  for (const char* name : wire::kPushResultMembers) contract[name] = memberOrNull(result, name);
  if (result.contains("effects")) {
    for (const char* name : wire::kPushCommitResultMembers) contract[name] = memberOrNull(result, name);
  }
  return contract;
}

[[noreturn]] void mismatch() {
  throw FormatError(QStringLiteral("Acknowledgment does not match the durable request."));
}

bool isNullOrAbsent(const Json& result, const char* name) {
  return !result.contains(name) || result.at(name).is_null();
}

// The checks of one result against the part it answers; answers its cursor.
std::int64_t checkedCursor(const WirePart& part, const Json& result, std::int64_t previousCursor) {
  if (!result.is_object()) throw FormatError(QStringLiteral("Invalid acknowledgment."));
  const Json id = memberOrNull(result, "operationId");
  if (!id.is_string() || fromStd(id.get<std::string>()) != part.wireId) mismatch();
  // Two optionals are compared, so a sequence that int64Of cannot read is empty and cannot equal
  // the part's number.
  if (int64Of(memberOrNull(result, "seq")) != std::optional<std::int64_t>(part.sequence)) mismatch();
  const std::optional<std::int64_t> cursor = int64Of(memberOrNull(result, "cursor"));
  // Cursors must rise strictly within one acknowledgment: after a result with cursor 7, the next
  // one needs at least 8.
  if (!cursor || *cursor <= previousCursor) mismatch();
  const Json status = memberOrNull(result, "status");
  if (status == "accepted") {
    if (!isNullOrAbsent(result, "conflictCode")) mismatch();
  } else if (status == "conflict") {
    const Json code = memberOrNull(result, "conflictCode");
    if (!code.is_string() || code.get<std::string>().empty()) mismatch();
  } else {
    mismatch();
  }

  // A financial commit must also prove its outcome. Accepted needs an acceptance object and a
  // review flag of false; a conflict needs an empty effects array, no acceptance and a flag of
  // true. An absent flag reads as null, which equals neither, so it fails both ways.
  if (part.operation.value("type", Json()) == "ledger.commit.v2") {
    const Json effects = memberOrNull(result, "effects");
    const Json review = memberOrNull(result, "reviewRequired");
    bool complete = effects.is_array() && effects.size() <= static_cast<std::size_t>(PushReceipts::kMaxEffects);
    if (status == "accepted") {
      complete = complete && memberOrNull(result, "acceptance").is_object() && review == false;
    } else {
      complete = complete && effects.empty() && isNullOrAbsent(result, "acceptance") && review == true;
    }
    if (!complete) throw FormatError(QStringLiteral("Incomplete v2 financial receipt."));
  }
  return *cursor;
}

}  // namespace

bool PushReceipts::sameReceipt(const Json& a, const Json& b) {
  return LocalDatabase::sameJson(receiptContract(a), receiptContract(b));
}

void PushReceipts::acknowledge(LocalDatabase& database, const Json& acknowledgment, const std::vector<WirePart>& parts,
                               bool ownsTransaction) const {
  const Json results = acknowledgment.is_object() ? memberOrNull(acknowledgment, wire::kPushResults) : Json();
  // Results are matched to parts by position, so the counts must agree before anything is written.
  if (!results.is_array() || results.size() != parts.size()) {
    throw FormatError(QStringLiteral("Incomplete push acknowledgment; identical replay required."));
  }
  std::optional<sqlite::Transaction> transaction;
  // Immediate mode takes SQLite's write lock at the start, before the lease and the receipts are
  // touched.
  if (ownsTransaction) transaction.emplace(database.connection(), sqlite::Transaction::Mode::Immediate);
  lease_.renew(database, clock_());
  // Starting from 0 means the first cursor must be at least 1.
  std::int64_t previousCursor = 0;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Json& result = results[index];
    previousCursor = checkedCursor(parts[index], result, previousCursor);
    record(database, parts[index], result);
  }
  if (transaction) transaction->commit();
}

void PushReceipts::record(LocalDatabase& database, const WirePart& part, const Json& result) const {
  sqlite::Connection& connection = database.connection();
  sqlite::Statement stored = connection.prepare("SELECT acknowledgment FROM wire_outbox WHERE sequence=?");
  stored.bind(1, part.sequence);
  if (!stored.step()) throw StateError(QStringLiteral("Acknowledged wire part is missing."));
  // A stored receipt means the part was settled earlier, for instance by the journal's echo
  // arriving before a replayed push was answered.
  if (const std::optional<QString> earlier = stored.columnOptionalText(0)) {
    // The same verdict again changes nothing; another one is a fault of the service.
    if (!sameReceipt(parseJson(toStd(*earlier)), result)) {
      throw FormatError(QStringLiteral("Conflicting server receipt."));
    }
    return;
  }
  // Settling the part also clears its retry time and error. The whole result is stored, although
  // later comparisons look only at the contract members.
  connection
      .prepare(
          "UPDATE wire_outbox SET state=?, cursor=?, acknowledgment=?, next_attempt_at=NULL, last_error_code=NULL "
          "WHERE sequence=?")
      .bindUtf8(1, result.at("status").get<std::string>())
      .bindInt64(2, *int64Of(result.at("cursor")))
      .bindUtf8(3, result.dump())
      .bind(4, part.sequence)
      .run();

  // One local operation may span several parts. This query runs after the update above, so it
  // already counts the new state of this part.
  sqlite::Statement states =
      connection.prepare("SELECT state, COUNT(*) FROM wire_outbox WHERE local_operation_id=? GROUP BY state");
  states.bind(1, part.localOperationId);
  bool conflict = false;
  bool pending = false;
  while (states.step()) {
    conflict = conflict || states.columnText(0) == QLatin1String("conflict");
    pending = pending || states.columnText(0) == QLatin1String("pending");
  }
  // A conflict wins at once, even while other parts are pending. With one part accepted and one
  // pending, neither branch runs and the operation keeps its state until the last verdict.
  if (conflict) {
    connection
        .prepare(
            "UPDATE outbox SET state='conflict', last_error='REMOTE_CONFLICT_REQUIRES_CORRECTION' "
            "WHERE operation_id=?")
        .bind(1, part.localOperationId)
        .run();
  } else if (!pending) {
    connection.prepare("UPDATE outbox SET state='accepted', last_error=NULL WHERE operation_id=?")
        .bind(1, part.localOperationId)
        .run();
  }
}

QString PushReceipts::retryCode(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SyncHttpException& refusal) {
    return QStringLiteral("HTTP_") + QString::number(refusal.status());
  } catch (...) {
    return QStringLiteral("NETWORK_OR_PROTOCOL_ERROR");
  }
}

std::chrono::seconds PushReceipts::retryDelay(std::int64_t attempt) {
  // Attempt 1 waits 2 s, attempt 8 waits 256 s, and from attempt 9 the wait stays at 900 s. The
  // attempt must not be negative, as it is a shift count.
  return attempt < 9 ? std::chrono::seconds(std::int64_t{1} << attempt) : std::chrono::seconds(900);
}

void PushReceipts::scheduleRetry(LocalDatabase& database, const std::vector<WirePart>& parts,
                                 std::exception_ptr failure) const {
  const QString code = retryCode(failure);
  sqlite::Connection& connection = database.connection();
  sqlite::Transaction transaction(connection, sqlite::Transaction::Mode::Immediate);
  // One clock reading serves the lease and every part, so parts with equal attempt counts fall due
  // together.
  const DateTime now = clock_();
  lease_.renew(database, now);
  sqlite::Statement read =
      connection.prepare("SELECT retry_count FROM wire_outbox WHERE sequence=? AND state='pending'");
  sqlite::Statement update =
      connection.prepare("UPDATE wire_outbox SET retry_count=?, next_attempt_at=?, last_error_code=? WHERE sequence=?");
  for (const WirePart& part : parts) {
    // SQLite accepts new bindings only on a reset statement, and both statements are reused for
    // each part.
    read.reset();
    read.bind(1, part.sequence);
    // A part that is no longer pending already has its verdict and must not be scheduled again.
    if (!read.step()) continue;
    // A stored count of 2 makes this attempt 3, due 8 s from now.
    const std::int64_t attempt = read.columnInt64(0) + 1;
    update.reset();
    update.bind(1, attempt)
        .bind(2, syncTimestamp(secondsAfter(now, retryDelay(attempt).count())))
        .bind(3, code)
        .bind(4, part.sequence);
    update.run();
  }
  transaction.commit();
}

void PushReceipts::observeOwnReceipt(LocalDatabase& database, const Json& entry) const {
  lease_.renew(database, clock_());
  sqlite::Statement stored = database.connection().prepare(
      "SELECT sequence, wire_id, local_operation_id, operation FROM wire_outbox WHERE wire_id=?");
  stored.bindUtf8(1, entry.at("operationId").get<std::string>());
  // No row with this wire id means the entry is not an echo of a stored part, so there is nothing
  // to record.
  if (!stored.step()) return;
  WirePart part{stored.columnInt64(0), stored.columnText(1), stored.columnText(2), Json(), stored.columnUtf8(3)};
  part.operation = parseJson(part.text);
  const Json device = memberOrNull(entry, "deviceId");
  // A matching wire id is not enough: device and operation must agree too, or the verdict would be
  // recorded for a different request.
  if (!device.is_string() || fromStd(device.get<std::string>()) != deviceId_ ||
      !LocalDatabase::sameJson(memberOrNull(entry, "operation"), part.operation)) {
    throw FormatError(QStringLiteral("Own journal identity/payload mismatch."));
  }
  // The entry is wrapped as an acknowledgment with one result, so it meets the same checks as a
  // push. The false keeps the write inside the caller's transaction.
  acknowledge(database, Json{{wire::kPushResults, Json::array({receiptContract(entry)})}}, {part}, false);
}

}  // namespace carvelo
