/*
 * Writes a journal page by joining the entry texts as journalEntryText gives them, without
 * building a Json tree.
 */
#include "service/routes/journal_page.h"

namespace carvelo::service {

std::string journalPageText(const std::vector<JournalEntry>& entries, std::int64_t nextCursor, bool hasMore,
                            std::optional<std::int64_t> pinnedCursor) {
  std::string text = "{\"entries\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    text += journalEntryText(entries[i]);
  }
  text += "],\"nextCursor\":" + std::to_string(nextCursor);
  text += hasMore ? ",\"hasMore\":true" : ",\"hasMore\":false";
  // Tests whether there is a pin, not its value, so a pin of 0 still writes both members.
  if (pinnedCursor) text += ",\"contractVersion\":2,\"pinnedCursor\":" + std::to_string(*pinnedCursor);
  text += '}';
  return text;
}

}  // namespace carvelo::service
