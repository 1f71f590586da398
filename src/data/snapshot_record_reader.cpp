/*
 * Builds a checked snapshot from stored rows, given one JSON body or map entry at a time. Ledger
 * records and the map entries of lane 0 come first; the first document record of lane 0,
 * startDocuments or finish closes the ledger, and later ones are refused. The other lanes decode
 * document lists and ledger maps into decoders and lists of their own, which finish joins in lane
 * order before it creates the snapshot and checks its relations. A record goes through the fast
 * text reader first, and through the JSON tree reader when that one gives up.
 */
#include "data/snapshot_record_reader.h"

#include "core/codec/demo_data_exceptions.h"
#include "core/codec/snapshot_relations.h"
#include "core/codec/snapshot_text_reader.h"
#include "core/codec/stored_record_json.h"
#include "core/support/errors.h"
#include "core/support/strict_utf8.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace carvelo {
namespace {

[[noreturn]] void refuseLedger(const QString& message) {
  throw InvalidDemoDataException(QStringLiteral("Invalid business ledger: ") + message);
}

// One ledger record by the tree rules of BusinessLedger::fromJson, with the
// document reader's wording of its failures.
void readTreeLedgerRecord(LedgerList list, const Json& body, LedgerData& ledger) {
  const char* name = nameOf(list);
  try {
    switch (list) {
      case LedgerList::parties:
        ledger.parties.append(ledgerRecordFromJson<Party>(body, name));
        break;
      case LedgerList::payments:
        ledger.payments.append(ledgerRecordFromJson<LedgerPayment>(body, name));
        break;
      case LedgerList::returns:
        ledger.returns.append(ledgerRecordFromJson<LedgerReturn>(body, name));
        break;
      case LedgerList::reversals:
        ledger.reversals.append(ledgerRecordFromJson<ExpenseReversal>(body, name));
        break;
    }
  } catch (const CarveloError& error) {
    // Failures of either kind leave as InvalidDemoDataException with the ledger prefix, so the
    // caller sees one exception type from the tree rules.
    refuseLedger(error.message());
  } catch (const std::exception& error) {
    refuseLedger(QString::fromUtf8(error.what()));
  }
}

void readLedgerRecord(SnapshotTextReader& reader, LedgerList list, std::string_view json, LedgerData& ledger) {
  try {
    reader.readLedgerRecord(list, json, ledger);
  } catch (const FastReadFallback&) {
    // The tree reader appends the record itself, so the fast reader must not have appended it
    // before falling back. The body is parsed before readTreeLedgerRecord is entered, so malformed
    // JSON keeps its FormatError instead of taking the ledger wording.
    readTreeLedgerRecord(list, parseStoredRecordBody(json), ledger);
  }
}

void readDocumentRecord(SnapshotTextReader& reader, DocumentList list, std::string_view json, qsizetype position,
                        SnapshotData& data) {
  try {
    reader.readRecord(list, json, data);
  } catch (const FastReadFallback&) {
    // The position is used on this path only; the fast reader works without it.
    readTreeRecord(list, parseStoredRecordBody(json), position, data);
  }
}

bool ascii(std::string_view text) {
  for (const char c : text) {
    // Plain char may be signed: without the cast a byte such as 0xC3 would compare as -61 and pass
    // for ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Pure ASCII is the same in Latin-1 and UTF-8, so it skips the strict decoder. Only ASCII texts of
// at most 256 bytes are interned, which keeps long texts out of the table.
QString storedText(TextInterner& interner, std::string_view bytes, bool intern) {
  if (bytes.empty()) return QString::fromStdString(std::string());
  if (ascii(bytes)) {
    if (intern && bytes.size() <= 256) return interner.intern(bytes.data(), bytes.size());
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  std::optional<QString> text = decodeUtf8Strictly(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // Broken bytes are refused rather than replaced, so damaged text cannot enter the ledger looking
  // valid.
  if (!text) throw FormatError(QStringLiteral("Stored ledger text is not valid UTF-8."));
  return *std::move(text);
}

}  // namespace

// Outside the anonymous namespace: the reader's state holds it.
namespace snapshot_record_reading {

// Ledger map entries as read; each map is made at once when its lane is
// done with them.
class PendingMaps {
 public:
  // Keeps one entry list per target, with the target in use at the back, so a run of entries for
  // one map needs no search. With lists for A and B, B last, an entry for A swaps the two and goes
  // to the back. A second list for the same target would overwrite the first in make.
  void add(StringMap* target, QString key, QString value) {
    if (maps_.empty() || maps_.back().first != target) {
      const auto known = std::find_if(maps_.begin(), maps_.end(), [&](const auto& map) { return map.first == target; });
      if (known == maps_.end()) {
        maps_.emplace_back(target, std::vector<StringMap::Entry>());
      } else {
        std::iter_swap(known, maps_.end() - 1);
      }
    }
    maps_.back().second.emplace_back(std::move(key), std::move(value));
  }
  void make() {
    // Assigns the whole map, so entries added after this call would replace those made before, not
    // join them. The targets are plain pointers: the ledger holding them must still be in place.
    for (auto& [target, entries] : maps_) *target = StringMap::fromEntries(std::move(entries));
    maps_.clear();
  }

 private:
  std::vector<std::pair<StringMap*, std::vector<StringMap::Entry>>> maps_;
};

}  // namespace snapshot_record_reading

namespace {

using snapshot_record_reading::PendingMaps;

void addEntry(TextInterner& interner, LedgerData& ledger, PendingMaps& pending, const char* map, std::string_view key,
              std::string_view value) {
  StringMap* target = ledgerMapNamed(ledger, map);
  if (target == nullptr) throw ArgumentError(QStringLiteral("Unknown ledger map."));
  // Settings and command fingerprints are nearly all distinct: not worth a table entry.
  const bool internValue = target != &ledger.settings && target != &ledger.commands;
  // Keys are sale ids or operation ids, nearly all distinct: not worth a table entry.
  const bool internKey = false;
  QString keyText = storedText(interner, key, internKey);
  pending.add(target, std::move(keyText), storedText(interner, value, internValue));
}

}  // namespace

// Nesting that is too deep passes on as its own error; other format errors take the wording for
// stored records.
Json parseStoredRecordBody(std::string_view json) {
  try {
    return parseJson(json);
  } catch (const JsonTooDeepError&) {
    throw;
  } catch (const FormatError&) {
    throw FormatError(QStringLiteral("Stored record body is not valid JSON."));
  }
}

// Lane 0 is the state's own reader, data and ledger; lane n above it is lanes[n - 1]. The position
// arrays hold one slot for each of the eleven document lists, indexed by the DocumentList value.
struct SnapshotRecordReader::State {
  // A document list decoded apart: its own decoder, records and positions.
  struct Lane {
    SnapshotTextReader reader;
    SnapshotData data;
    LedgerData ledger;  // only the maps decoded in this lane
    PendingMaps maps;
    std::array<qsizetype, 11> positions{};
    // Where a continuing part of a list starts in it.
    std::array<std::optional<qsizetype>, 11> startsAt{};
  };

  DateTime referenceDate;
  SnapshotTextReader reader;
  LedgerData ledger;
  PendingMaps maps;
  SnapshotData data;
  bool ledgerDone = false;
  std::array<qsizetype, 11> positions{};
  std::array<Lane, kLanes - 1> lanes;

  // Lists decoded in lanes join the rest, in lane order.
  template <typename T>
  static void join(PersistentList<T>& into, PersistentList<T>& from, const std::optional<qsizetype>& startsAt) {
    // A part that was told to start at 500 joins only when exactly 500 records stand before it.
    // The check comes before the empty return, so a part without records must fit too.
    if (startsAt && *startsAt != into.size()) throw PartsDoNotJoin{};
    if (from.isEmpty()) return;
    if (into.isEmpty()) {
      into = std::move(from);
      return;
    }
    into.append(from);
  }
  void joinLanes() {
    LedgerChanges changes;
    const auto joinMap = [](std::optional<StringMap>& into, StringMap& from) {
      // A map found in a later lane replaces that of an earlier one instead of merging with it, so
      // all entries of one map belong in a single lane. An empty map changes nothing.
      if (!from.isEmpty()) into = std::move(from);
    };
    for (Lane& lane : lanes) {
      // Covers lanes for which endLane was not called; for the others nothing is pending and this
      // does nothing.
      lane.maps.make();
      joinMap(changes.saleCustomers, lane.ledger.saleCustomers);
      joinMap(changes.expenseLabels, lane.ledger.expenseLabels);
      joinMap(changes.settings, lane.ledger.settings);
      joinMap(changes.reminderStatuses, lane.ledger.reminderStatuses);
      joinMap(changes.commands, lane.ledger.commands);
    }
    if (changes.saleCustomers || changes.expenseLabels || changes.settings || changes.reminderStatuses ||
        changes.commands) {
      data.ledger = data.ledger.copyWith(std::move(changes));
    }
    for (Lane& lane : lanes) {
      SnapshotData& d = lane.data;
      const auto at = [&lane](DocumentList list) { return lane.startsAt[static_cast<std::size_t>(list)]; };
      join(data.suppliers, d.suppliers, at(DocumentList::suppliers));
      join(data.medicines, d.medicines, at(DocumentList::medicines));
      join(data.batches, d.batches, at(DocumentList::batches));
      join(data.sales, d.sales, at(DocumentList::sales));
      join(data.receipts, d.receipts, at(DocumentList::receipts));
      join(data.purchases, d.purchases, at(DocumentList::purchases));
      join(data.expenses, d.expenses, at(DocumentList::expenses));
      join(data.saleLines, d.saleLines, at(DocumentList::saleLines));
      join(data.purchaseLines, d.purchaseLines, at(DocumentList::purchaseLines));
      join(data.stockMovements, d.stockMovements, at(DocumentList::stockMovements));
      join(data.openingBalances, d.openingBalances, at(DocumentList::openingBalances));
      // Frees the lane's decoder and leftovers before the next lane is joined.
      lane = Lane();
    }
  }

  // The ledger checks and the reference date come between the ledger and
  // the first document list, as in the document reader.
  void completeLedger() {
    if (ledgerDone) return;
    // Set before the checks, so a reader whose ledger was refused must be dropped: a later call
    // would return at once without a ledger.
    ledgerDone = true;
    // The pending entries point into ledger, so they must be made before it is checked and moved
    // away.
    maps.make();
    if (const auto fault = ledgerRecordsFault(ledger)) refuseLedger(*fault);
    data.ledger = BusinessLedger(std::move(ledger));
    ledger = LedgerData();
    // The date goes through its ISO text and the rule for stored dates, so the snapshot holds the
    // form a stored document would give.
    const auto parsed = canonicalStoredDate(referenceDate.toIsoString());
    if (!parsed) throw InvalidDemoDataException(storedDateFault(QStringLiteral("snapshot.referenceDate")));
    data.referenceDate = *parsed;
  }

  void requireLedgerOpen() const {
    if (ledgerDone) throw StateError(QStringLiteral("Ledger records must come before the document lists."));
  }
};

SnapshotRecordReader::SnapshotRecordReader(const DateTime& referenceDate) : state_(std::make_unique<State>()) {
  state_->referenceDate = referenceDate;
}

SnapshotRecordReader::~SnapshotRecordReader() = default;

void SnapshotRecordReader::addRecord(const char* collection, std::string_view json) {
  State& s = *state_;
  if (const auto list = documentListNamed(collection)) {
    s.completeLedger();
    qsizetype& position = s.positions[static_cast<std::size_t>(*list)];
    readDocumentRecord(s.reader, *list, json, position, s.data);
    // Counts only records that were read: the third sale is read at position 2, and a refused one
    // does not advance the list.
    ++position;
    return;
  }
  if (const auto list = ledgerListNamed(collection)) {
    s.requireLedgerOpen();
    readLedgerRecord(s.reader, *list, json, s.ledger);
    return;
  }
  throw ArgumentError(QStringLiteral("Unknown record collection."));
}

// Unlike addRecord, a lane above 0 does not close the ledger, so its document records may be
// decoded while lane 0 still takes ledger records.
void SnapshotRecordReader::addLaneRecord(int lane, const char* collection, std::string_view json) {
  if (lane == 0) {
    addRecord(collection, json);
    return;
  }
  const auto list = documentListNamed(collection);
  if (!list) throw ArgumentError(QStringLiteral("Only document lists are read in lanes."));
  // Lane 1 maps to index 0; at() throws for a lane number outside the range.
  State::Lane& own = state_->lanes.at(static_cast<std::size_t>(lane - 1));
  qsizetype& position = own.positions[static_cast<std::size_t>(*list)];
  readDocumentRecord(own.reader, *list, json, position, own.data);
  ++position;
}

// For a list split over lanes. If lane 0 reads sales 0 to 499, lane 1 starts at 500: its first
// sale is read at position 500, and finish requires 500 sales joined before it. Call it before the
// lane's first record of that list, since it overwrites the running position.
void SnapshotRecordReader::startLaneAt(int lane, const char* collection, qsizetype position) {
  const auto list = documentListNamed(collection);
  if (lane == 0 || !list) throw ArgumentError(QStringLiteral("Only document lists are read in lanes."));
  State::Lane& own = state_->lanes.at(static_cast<std::size_t>(lane - 1));
  own.positions[static_cast<std::size_t>(*list)] = position;
  own.startsAt[static_cast<std::size_t>(*list)] = position;
}

// Brings ledger refusals forward to this call; repeated calls do nothing.
void SnapshotRecordReader::startDocuments() { state_->completeLedger(); }

void SnapshotRecordReader::addMapEntry(const char* map, std::string_view key, std::string_view value) {
  State& s = *state_;
  s.requireLedgerOpen();
  addEntry(s.reader.interner(), s.ledger, s.maps, map, key, value);
}

// Lane entries go to the lane's own ledger, so they are accepted even after the main ledger has
// closed.
void SnapshotRecordReader::addLaneMapEntry(int lane, const char* map, std::string_view key, std::string_view value) {
  if (lane == 0) {
    addMapEntry(map, key, value);
    return;
  }
  State::Lane& own = state_->lanes.at(static_cast<std::size_t>(lane - 1));
  addEntry(own.reader.interner(), own.ledger, own.maps, map, key, value);
}

// Makes the lane's maps now, leaving less for finish to do; no further entry may follow for a map
// made here. Lane 0 makes its maps when the ledger closes.
void SnapshotRecordReader::endLane(int lane) {
  if (lane == 0) return;
  state_->lanes.at(static_cast<std::size_t>(lane - 1)).maps.make();
}

void SnapshotRecordReader::setInJournalOrder() { state_->data.inJournalOrder = true; }

SnapshotPtr SnapshotRecordReader::finish(const std::function<void(const SnapshotPtr&)>& assembled) {
  State& s = *state_;
  // Must precede joinLanes, which adds the lane maps to data.ledger; completing the ledger
  // afterwards would overwrite them.
  s.completeLedger();
  s.joinLanes();
  const SnapshotPtr snapshot = DashboardSnapshot::create(std::move(s.data));
  s.data = SnapshotData();
  // The callback gets the snapshot before its relations are checked. If the check then throws,
  // finish returns nothing, so the callback must not take the snapshot as accepted.
  if (assembled) assembled(snapshot);
  validateRelationsAndKeep(*snapshot);
  return snapshot;
}

// Appends one record to the caller's lists with a decoder made for this call. The ledger checks
// and relations are left to the caller.
void readStoredRecord(const char* collection, std::string_view json, qsizetype position, SnapshotData& document,
                      LedgerData& ledger) {
  SnapshotTextReader reader;
  if (const auto list = documentListNamed(collection)) {
    readDocumentRecord(reader, *list, json, position, document);
    return;
  }
  if (const auto list = ledgerListNamed(collection)) {
    readLedgerRecord(reader, *list, json, ledger);
    return;
  }
  throw ArgumentError(QStringLiteral("Unknown record collection."));
}

// Decodes into lists that are thrown away: returning means the record is well formed, while its
// relations to other records stay unchecked.
void checkStoredRecord(const char* collection, std::string_view json, qsizetype position) {
  SnapshotData document;
  LedgerData ledger;
  readStoredRecord(collection, json, position, document, ledger);
  // Alone in its ledger, a record meets the ledger checks that concern it
  // by itself: a blank id and its amounts.
  if (ledgerListNamed(collection)) {
    if (const auto fault = ledgerRecordsFault(ledger)) refuseLedger(*fault);
  }
}

}  // namespace carvelo
