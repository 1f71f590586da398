/*
 * Replays journal pages into the replica, with the inbox table recording what was applied and the
 * sync_checkpoint row holding the position reached. Page shapes are checked before the transaction
 * opens, but entries only as the loop reaches them, so a bad entry relies on the rollback to undo
 * those before it. Each page reads the checkpoint its predecessor wrote in the same transaction,
 * so pages must be passed in journal order.
 */
#include "data/sync/durable_inbox.h"

#include "core/support/errors.h"
#include "core/support/json_members.h"
#include "data/local/local_database.h"
#include "data/sync/sync_time.h"
#include "ledger_wire/record_comparison.h"

#include <optional>

namespace carvelo {
namespace {

[[noreturn]] void refuse(const char* sentence) { throw FormatError(QString::fromUtf8(sentence)); }

// Gives none both for an absent member and for one int64Of cannot read, so callers test once for
// either.
std::optional<std::int64_t> integerMember(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? std::nullopt : int64Of(*found);
}

bool isNonEmptyText(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

bool isText(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string();
}

bool isAbsentOrNull(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() || found->is_null();
}

// Returns the entry's cursor once its identity, status and envelope hold.
std::int64_t checkedEntry(const Json& entry) {
  if (!entry.is_object()) refuse("Invalid journal entry.");
  const std::optional<std::int64_t> cursor = integerMember(entry, "cursor");
  const auto status = entry.find("status");
  const auto operation = entry.find("operation");
  if (!isNonEmptyText(entry, "operationId") || !cursor || *cursor < 1 || status == entry.end() ||
      (*status != "accepted" && *status != "conflict") || operation == entry.end() || !operation->is_object()) {
    refuse("Invalid journal identity/status.");
  }
  // The operation repeats the envelope's operationId and seq, and both must agree: seq 7 around an
  // operation with seq 8 is refused, as is an operation without one, since none never equals 7. A
  // conflict entry lacking its code passes here and is refused in applyInTransaction.
  const std::optional<std::int64_t> seq = integerMember(entry, "seq");
  const bool accepted = *status == "accepted";
  if (!seq || *seq < 1 || !isText(entry, "deviceId") || !isText(entry, "uid") || !isText(*operation, "operationId") ||
      operation->at("operationId") != entry.at("operationId") || integerMember(*operation, "seq") != seq ||
      (accepted && !isAbsentOrNull(entry, "conflictCode"))) {
    refuse("Journal envelope does not match its operation.");
  }
  return *cursor;
}

// One hook for the whole process, shared by all inboxes.
std::function<void()>& beforeCommitHook() {
  static std::function<void()> hook;
  return hook;
}

// Compares parsed values rather than text. A stored body that fails with a CarveloError counts as
// different, so the replay is refused.
bool sameAsStored(const QString& storedBody, const Json& entry) {
  try {
    return wire::equalJson(parseJson(storedBody.toStdString()), entry);
  } catch (const CarveloError&) {
    return false;
  }
}

}  // namespace

// The database and applier are held by reference and must outlive the inbox.
DurableInbox::DurableInbox(LocalDatabase& database, IncomingApplier& applier, JournalEntryObserver observer)
    : database_(database), applier_(applier), observer_(std::move(observer)) {}

std::int64_t DurableInbox::cursor() {
  sqlite::Statement read = database_.connection().prepare("SELECT cursor FROM sync_checkpoint WHERE id = 1");
  if (!read.step()) throw StateError(QStringLiteral("The replica has no sync checkpoint."));
  return read.columnInt64(0);
}

void DurableInbox::applyPage(const Json& page, const DateTime& time) { applyPages({&page}, time); }

void DurableInbox::applyPages(const std::vector<const Json*>& pages, const DateTime& time) {
  for (const Json* page : pages) checkShape(*page);
  // Immediate takes the write lock at the start, so no other connection can move the checkpoint
  // between reading and advancing it.
  sqlite::Transaction transaction(database_.connection(), sqlite::Transaction::Mode::Immediate);
  const QString stamp = syncTimestamp(time);
  for (const Json* page : pages) applyInTransaction(*page, stamp);
  if (beforeCommitHook()) beforeCommitHook()();
  transaction.commit();
  // The pages are already durable in the database here, so an exception from this call no longer
  // undoes them.
  applier_.pageCommitted(database_);
}

void DurableInbox::checkShape(const Json& page) {
  if (!page.is_object()) refuse("Invalid pull page.");
  const auto entries = page.find("entries");
  const auto hasMore = page.find("hasMore");
  // An empty entries array is allowed. The integer check on nextCursor is what lets
  // applyInTransaction dereference it unchecked.
  if (entries == page.end() || !entries->is_array() || entries->size() > 100 || !integerMember(page, "nextCursor") ||
      hasMore == page.end() || !hasMore->is_boolean()) {
    refuse("Invalid pull page.");
  }
}

void DurableInbox::applyInTransaction(const Json& page, const QString& stamp) {
  sqlite::Connection& connection = database_.connection();
  std::int64_t running = cursor();
  applier_.beginPage(database_);
  sqlite::Statement applied = connection.prepare("SELECT cursor, body FROM inbox WHERE operation_id = ?1");
  sqlite::Statement keep =
      connection.prepare("INSERT INTO inbox(operation_id, cursor, body, applied_at) VALUES(?1, ?2, ?3, ?4)");
  sqlite::Statement conflict = connection.prepare(
      "INSERT INTO conflict(id, operation_id, code, details, created_at) VALUES(?1, ?1, ?2, ?3, ?4)");

  for (const Json& entry : page.at("entries")) {
    const std::int64_t entryCursor = checkedEntry(entry);
    const QString operationId = QString::fromStdString(entry.at("operationId").get<std::string>());

    applied.reset();
    applied.bind(1, operationId);
    // This comes before the contiguity check because a replayed entry's cursor is not running + 1.
    // With the checkpoint at 40, known entries 39 and 40 are skipped and a new 41 is applied. An
    // entry repeated within one page is caught too, by the row its first occurrence left.
    if (applied.step()) {
      if (applied.columnInt64(0) != entryCursor || !sameAsStored(applied.columnText(1), entry)) {
        refuse("Conflicting journal replay.");
      }
      continue;
    }
    if (entryCursor != running + 1) refuse("Non-contiguous journal page; cursor not advanced.");

    if (observer_) observer_(database_, entry);
    if (entry.at("status") == "accepted") {
      applier_.apply(database_, entry);
    } else {
      if (!isNonEmptyText(entry, "conflictCode")) refuse("Conflict code missing.");
      conflict.reset();
      conflict.bind(1, operationId)
          .bind(2, QString::fromStdString(entry.at("conflictCode").get<std::string>()))
          .bind(3, QStringLiteral("Local correction required; no automatic reversal."))
          .bind(4, stamp);
      conflict.step();
    }
    keep.reset();
    // The full entry is stored because sameAsStored compares a later replay against it.
    keep.bind(1, operationId).bind(2, entryCursor).bindUtf8(3, entry.dump()).bind(4, stamp);
    keep.step();
    running = entryCursor;
  }

  // Skipped entries leave running alone, so an empty or fully replayed page must name the current
  // checkpoint as nextCursor.
  if (*integerMember(page, "nextCursor") != running) refuse("Server cursor does not match applied records.");
  // The applier's final check runs while the checkpoint row still holds the page's starting
  // cursor.
  applier_.finishPage(database_);
  sqlite::Statement advance = connection.prepare("UPDATE sync_checkpoint SET cursor = ?1 WHERE id = 1");
  advance.bind(1, running);
  advance.step();
}

void DurableInbox::setBeforeCommitHookForTesting(std::function<void()> hook) { beforeCommitHook() = std::move(hook); }

}  // namespace carvelo
