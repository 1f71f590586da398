/*
 * Stores decided operations per shop and turns them into the JSON texts that pages and push
 * answers carry. Those texts are assembled by hand from small append helpers, with the stored JSON
 * inserted unparsed, so the order of the calls is the order of the members. JournalStore::append
 * measures the page text of an entry and stores its size, and entries later sums these sizes to
 * cut a page at a byte budget without building the texts. The page text and the stored sizes
 * therefore depend on each other.
 */
#include "service/store/journal_store.h"

#include "core/support/json.h"
#include "ledger_wire/push_contract.h"

namespace carvelo::service {
namespace {

// Shared by both queries that feed entryFromRow. Columns are looked up by name there, so their
// order is free, but a name missing here would break the lookup.
constexpr const char* kEntryColumns =
    "cursor, operation_id, device_id, uid, seq, conflict_code, operation, effects, acceptance, review_required";

JournalEntry entryFromRow(const pg::Result& result, int row) {
  JournalEntry entry;
  entry.cursor = result.integer(row, "cursor");
  entry.operationId = result.text(row, "operation_id");
  entry.deviceId = result.text(row, "device_id");
  entry.uid = result.text(row, "uid");
  entry.seq = result.integer(row, "seq");
  entry.conflictCode = result.optionalText(row, "conflict_code");
  entry.operation = result.text(row, "operation");
  entry.effects = result.text(row, "effects");
  entry.acceptance = result.optionalText(row, "acceptance");
  entry.reviewRequired = result.boolean(row, "review_required");
  return entry;
}

// Dumping through Json adds the surrounding quotes and escapes what needs it: a"b becomes "a\"b".
// Ids and codes go through here; texts that are already JSON must not, or they would turn into
// strings.
std::string quoted(const std::string& text) { return Json(text).dump(); }

// The name of the object's next member: `{"name":` for its first, `,"name":` for the others.
void appendName(std::string& text, const char* name, bool first = false) {
  text += first ? "{\"" : ",\"";
  text += name;
  text += "\":";
}

// The status follows from the conflict code alone, so the two members cannot contradict each
// other.
void appendStatus(std::string& text, const JournalEntry& entry) {
  appendName(text, wire::kPushStatus);
  text += '"';
  text += entry.accepted() ? wire::kPushAccepted : wire::kPushConflict;
  text += '"';
}

// The verdict's members, shared by the journal entry and the push result, and the object's end.
void appendVerdict(std::string& text, const JournalEntry& entry) {
  appendName(text, wire::kPushConflictCode);
  text += entry.conflictCode ? quoted(*entry.conflictCode) : std::string("null");
  appendName(text, wire::kPushEffects);
  // Inserted without a check, as is the acceptance below, so each must already be a complete JSON
  // value or the whole object becomes unreadable.
  text += entry.effects;
  appendName(text, wire::kPushAcceptance);
  text += entry.acceptance.value_or("null");
  appendName(text, wire::kPushReviewRequired);
  // The closing brace is part of this last member, so nothing can be appended after the verdict.
  text += entry.reviewRequired ? "true}" : "false}";
}

}  // namespace

// A journal entry holds its push result's members (ledger_wire/push_contract.h), and the operation, its device
// and its user.
std::string journalEntryText(const JournalEntry& entry) {
  std::string text;
  // The 256 is an allowance for names, ids and numbers. It only spares reallocations; a longer
  // text still grows as needed.
  text.reserve(entry.operation.size() + entry.effects.size() + entry.acceptance.value_or("").size() + 256);
  // The first flag opens the object, so this call has to come before the other appends. A change
  // to this text alters the sizes stored for new entries, while rows already written keep their
  // old ones.
  appendName(text, wire::kPushOperationId, true);
  text += quoted(entry.operationId);
  appendName(text, wire::kPushCursor);
  text += std::to_string(entry.cursor);
  appendStatus(text, entry);
  text += ",\"operation\":" + entry.operation;
  appendName(text, wire::kPushSeq);
  text += std::to_string(entry.seq);
  text += ",\"deviceId\":" + quoted(entry.deviceId);
  text += ",\"uid\":" + quoted(entry.uid);
  appendVerdict(text, entry);
  return text;
}

// Carries neither operation, device nor user, and puts seq before cursor, the reverse of the page
// text. The text depends on nothing but the entry, so an equal entry read back later gives
// identical bytes.
std::string pushResultText(const JournalEntry& entry) {
  std::string text;
  text.reserve(entry.effects.size() + entry.acceptance.value_or("").size() + 256);
  appendName(text, wire::kPushOperationId, true);
  text += quoted(entry.operationId);
  appendName(text, wire::kPushSeq);
  text += std::to_string(entry.seq);
  appendName(text, wire::kPushCursor);
  text += std::to_string(entry.cursor);
  appendStatus(text, entry);
  appendVerdict(text, entry);
  return text;
}

std::vector<JournalEntry> JournalStore::entries(const std::string& shopId, std::int64_t after, std::int64_t upTo,
                                                int limit, std::int64_t byteBudget) {
  // The running size is summed before the texts are read, so entries past the budget are never fetched.
  const pg::Result result =
      connection_.exec(std::string("SELECT ") + kEntryColumns +
                           " FROM (SELECT *, sum(entry_bytes + 1) OVER (ORDER BY cursor) AS running FROM journal"
                           " WHERE shop_id = $1 AND cursor > $2 AND cursor <= $3 ORDER BY cursor LIMIT $4) page"
                           " WHERE running <= $5 ORDER BY cursor",
                       {shopId, after, upTo, std::int64_t{limit}, byteBudget});
  std::vector<JournalEntry> found;
  found.reserve(static_cast<std::size_t>(result.rows()));
  for (int row = 0; row < result.rows(); ++row) found.push_back(entryFromRow(result, row));
  return found;
}

std::optional<JournalEntry> JournalStore::entryOf(const std::string& shopId, const std::string& operationId) {
  const pg::Result result = connection_.exec(
      std::string("SELECT ") + kEntryColumns + " FROM journal WHERE shop_id = $1 AND operation_id = $2",
      {shopId, operationId});
  if (result.empty()) return std::nullopt;
  return entryFromRow(result, 0);
}

void JournalStore::append(const std::string& shopId, const JournalEntry& entry) {
  // Measured on the same text that pages carry, so the sum in entries matches what is sent. It
  // counts bytes, not characters.
  const std::int64_t bytes = static_cast<std::int64_t>(journalEntryText(entry).size());
  connection_.exec(
      "INSERT INTO journal (shop_id, cursor, operation_id, device_id, uid, seq, status, conflict_code, operation,"
      " effects, acceptance, review_required, entry_bytes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11,"
      " $12, $13)",
      {shopId, entry.cursor, entry.operationId, entry.deviceId, entry.uid, entry.seq,
       std::string(entry.accepted() ? "accepted" : "conflict"), entry.conflictCode, entry.operation, entry.effects,
       entry.acceptance, entry.reviewRequired, bytes});
}

}  // namespace carvelo::service
