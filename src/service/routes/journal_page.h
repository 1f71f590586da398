#pragma once

#include "service/store/journal_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::service {

// A pull or bootstrap page never takes its body over this many bytes.
inline constexpr std::int64_t kJournalPageBodyLimit = 2'000'000;
// What the page's own members take besides its entries, at most.
inline constexpr std::int64_t kJournalPageFrame = 128;
inline constexpr int kJournalPageEntryLimit = 100;

// The page's JSON object text: entries, nextCursor and hasMore, and for a bootstrap page contractVersion 2
// and pinnedCursor.
std::string journalPageText(const std::vector<JournalEntry>& entries, std::int64_t nextCursor, bool hasMore,
                            std::optional<std::int64_t> pinnedCursor = std::nullopt);

}  // namespace carvelo::service
