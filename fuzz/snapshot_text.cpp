#include "fuzz_target.h"

#include "core/codec/snapshot_text_reader.h"

#include <string_view>

// The one-pass reader alone: it either reads a document or leaves it to the
// tree reader, and never reads outside the text.
CARVELO_FUZZ_TARGET(snapshot_text) {
  using namespace carvelo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    SnapshotTextReader().readDocument(text);
  } catch (const FastReadFallback&) {
  }
  if (size > 0) {
    SnapshotData records;
    LedgerData ledger;
    SnapshotTextReader reader;
    const std::string_view body = text.substr(1);
    try {
      if (data[0] % 15 < 11) {
        reader.readRecord(static_cast<DocumentList>(data[0] % 15), body, records);
      } else {
        reader.readLedgerRecord(static_cast<LedgerList>(data[0] % 15 - 11), body, ledger);
      }
    } catch (const FastReadFallback&) {
    }
  }
  return 0;
}
