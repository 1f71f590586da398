#pragma once

#include "service/store/pg_connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::service {

// One decided operation as a shop's journal keeps it.
struct JournalEntry {
  std::int64_t cursor = 0;
  std::string operationId;
  std::string deviceId;
  std::string uid;
  std::int64_t seq = 0;
  std::optional<std::string> conflictCode;  // none when accepted
  std::string operation;                    // JSON text, exactly as the device pushed it
  std::string effects = "[]";               // JSON array text
  std::optional<std::string> acceptance;    // JSON object text when accepted
  bool reviewRequired = false;

  bool accepted() const { return !conflictCode; }
};

// The entry's JSON object text as pages carry it: operationId, cursor, status, operation, seq, deviceId, uid,
// conflictCode, effects, acceptance, reviewRequired. The stored JSON texts go in as they are.
std::string journalEntryText(const JournalEntry& entry);
// The entry as a push answers it: operationId, seq, cursor, status, conflictCode, effects, acceptance,
// reviewRequired. A replayed push answers the same text.
std::string pushResultText(const JournalEntry& entry);

// The journal of each shop. Every call runs inside the caller's transaction; appending needs the shop's row
// locked, so that cursors follow each other without gaps. Throws pg::Error when the store fails.
class JournalStore {
 public:
  explicit JournalStore(pg::Connection& connection) : connection_(connection) {}

  // The entries after `after` up to `upTo`, in cursor order: at most `limit`, and no more than the entry
  // texts (each counted with one separator byte) that fit `byteBudget`.
  std::vector<JournalEntry> entries(const std::string& shopId, std::int64_t after, std::int64_t upTo, int limit,
                                    std::int64_t byteBudget);

  std::optional<JournalEntry> entryOf(const std::string& shopId, const std::string& operationId);

  // Writes the entry at its cursor; pg::Error on a taken cursor, operation id or device sequence.
  void append(const std::string& shopId, const JournalEntry& entry);

 private:
  pg::Connection& connection_;
};

}  // namespace carvelo::service
