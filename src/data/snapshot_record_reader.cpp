#include "data/snapshot_record_reader.h"

#include "core/models/errors.h"
#include "core/models/strict_utf8.h"
#include "data/demo_data_exceptions.h"
#include "data/snapshot_relations.h"
#include "data/snapshot_text_reader.h"
#include "data/stored_record_json.h"

#include <array>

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
      case LedgerList::parties: ledger.parties.append(ledgerRecordFromJson<Party>(body, name)); break;
      case LedgerList::payments: ledger.payments.append(ledgerRecordFromJson<LedgerPayment>(body, name)); break;
      case LedgerList::returns: ledger.returns.append(ledgerRecordFromJson<LedgerReturn>(body, name)); break;
      case LedgerList::reversals: ledger.reversals.append(ledgerRecordFromJson<ExpenseReversal>(body, name)); break;
    }
  } catch (const CarveloError& error) {
    refuseLedger(error.message());
  } catch (const std::exception& error) {
    refuseLedger(QString::fromUtf8(error.what()));
  }
}

void readLedgerRecord(SnapshotTextReader& reader, LedgerList list, std::string_view json, LedgerData& ledger) {
  try {
    reader.readLedgerRecord(list, json, ledger);
  } catch (const FastReadFallback&) {
    readTreeLedgerRecord(list, parseStoredRecordBody(json), ledger);
  }
}

void readDocumentRecord(SnapshotTextReader& reader, DocumentList list, std::string_view json, qsizetype position,
                        SnapshotData& data) {
  try {
    reader.readRecord(list, json, data);
  } catch (const FastReadFallback&) {
    readTreeRecord(list, parseStoredRecordBody(json), position, data);
  }
}

bool ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

Json parseStoredRecordBody(std::string_view json) {
  try {
    return parseJson(json);
  } catch (const JsonTooDeepError&) {
    throw;
  } catch (const FormatError&) {
    throw FormatError(QStringLiteral("Stored record body is not valid JSON."));
  }
}

struct SnapshotRecordReader::State {
  // A document list decoded apart: its own decoder, records and positions.
  struct Lane {
    SnapshotTextReader reader;
    SnapshotData data;
    std::array<qsizetype, 11> positions{};
  };

  DateTime referenceDate;
  SnapshotTextReader reader;
  LedgerData ledger;
  SnapshotData data;
  bool ledgerDone = false;
  std::array<qsizetype, 11> positions{};
  std::array<Lane, kLanes - 1> lanes;

  // Lists decoded in lanes join the rest; each list is in one lane only.
  template <typename T>
  static void join(PersistentList<T>& into, PersistentList<T>& from) {
    if (from.isEmpty()) return;
    if (into.isEmpty()) {
      into = std::move(from);
      return;
    }
    for (const T& record : from) into.append(record);
  }
  void joinLanes() {
    for (Lane& lane : lanes) {
      SnapshotData& d = lane.data;
      join(data.suppliers, d.suppliers);
      join(data.medicines, d.medicines);
      join(data.batches, d.batches);
      join(data.sales, d.sales);
      join(data.receipts, d.receipts);
      join(data.purchases, d.purchases);
      join(data.expenses, d.expenses);
      join(data.saleLines, d.saleLines);
      join(data.purchaseLines, d.purchaseLines);
      join(data.stockMovements, d.stockMovements);
      join(data.openingBalances, d.openingBalances);
      lane = Lane();
    }
  }

  QString text(std::string_view bytes, bool intern) {
    if (bytes.empty()) return QString::fromStdString(std::string());
    if (intern && bytes.size() <= 256 && ascii(bytes)) return reader.interner().intern(bytes.data(), bytes.size());
    std::optional<QString> text = decodeUtf8Strictly(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!text) throw FormatError(QStringLiteral("Stored ledger text is not valid UTF-8."));
    return *std::move(text);
  }

  // The ledger checks and the reference date come between the ledger and
  // the first document list, as in the document reader.
  void completeLedger() {
    if (ledgerDone) return;
    ledgerDone = true;
    if (const auto fault = ledgerRecordsFault(ledger)) refuseLedger(*fault);
    data.ledger = BusinessLedger(std::move(ledger));
    ledger = LedgerData();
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

void SnapshotRecordReader::addLaneRecord(int lane, const char* collection, std::string_view json) {
  if (lane == 0) {
    addRecord(collection, json);
    return;
  }
  const auto list = documentListNamed(collection);
  if (!list) throw ArgumentError(QStringLiteral("Only document lists are read in lanes."));
  State::Lane& own = state_->lanes.at(static_cast<std::size_t>(lane - 1));
  qsizetype& position = own.positions[static_cast<std::size_t>(*list)];
  readDocumentRecord(own.reader, *list, json, position, own.data);
  ++position;
}

void SnapshotRecordReader::startDocuments() { state_->completeLedger(); }

void SnapshotRecordReader::addMapEntry(const char* map, std::string_view key, std::string_view value) {
  State& s = *state_;
  s.requireLedgerOpen();
  StringMap* target = ledgerMapNamed(s.ledger, map);
  if (target == nullptr) throw ArgumentError(QStringLiteral("Unknown ledger map."));
  // Settings and command fingerprints are nearly all distinct: not worth a table entry.
  const bool internValue = target != &s.ledger.settings && target != &s.ledger.commands;
  // Keys are sale ids or operation ids, nearly all distinct: not worth a table entry.
  const bool internKey = false;
  target->insert(s.text(key, internKey), s.text(value, internValue));
}

SnapshotPtr SnapshotRecordReader::finish() {
  State& s = *state_;
  s.completeLedger();
  s.joinLanes();
  const SnapshotPtr snapshot = DashboardSnapshot::create(std::move(s.data));
  s.data = SnapshotData();
  validateRelationsAndKeep(*snapshot);
  return snapshot;
}

void checkStoredRecord(const char* collection, std::string_view json, qsizetype position) {
  SnapshotTextReader reader;
  if (const auto list = documentListNamed(collection)) {
    SnapshotData data;
    readDocumentRecord(reader, *list, json, position, data);
    return;
  }
  if (const auto list = ledgerListNamed(collection)) {
    // Alone in its ledger, a record meets the ledger checks that concern
    // it by itself: a blank id and its amounts.
    LedgerData ledger;
    readLedgerRecord(reader, *list, json, ledger);
    if (const auto fault = ledgerRecordsFault(ledger)) refuseLedger(*fault);
    return;
  }
  throw ArgumentError(QStringLiteral("Unknown record collection."));
}

}  // namespace carvelo
