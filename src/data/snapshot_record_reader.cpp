#include "data/snapshot_record_reader.h"

#include "core/models/errors.h"
#include "core/models/strict_utf8.h"
#include "data/demo_data_exceptions.h"
#include "data/snapshot_relations.h"
#include "data/snapshot_text_reader.h"

#include <array>

namespace carvelo {
namespace {

constexpr std::array<const char*, 5> kMapNames{"saleCustomers", "expenseLabels", "settings", "reminderStatuses",
                                               "commands"};

[[noreturn]] void refuseLedger(const QString& message) {
  throw InvalidDemoDataException(QStringLiteral("Invalid business ledger: ") + message);
}

// One ledger record by the tree rules of BusinessLedger::fromJson, with the
// document reader's wording of its failures.
void readTreeLedgerRecord(LedgerList list, const Json& body, LedgerData& ledger) {
  static constexpr std::array<const char*, 4> names{"parties", "payments", "returns", "reversals"};
  try {
    if (!body.is_object()) {
      throw TypeError(QStringLiteral("%1 must hold objects.").arg(QLatin1String(names[static_cast<int>(list)])));
    }
    switch (list) {
      case LedgerList::parties: ledger.parties.append(Party::fromJson(body)); break;
      case LedgerList::payments: ledger.payments.append(LedgerPayment::fromJson(body)); break;
      case LedgerList::returns: ledger.returns.append(LedgerReturn::fromJson(body)); break;
      case LedgerList::reversals: ledger.reversals.append(ExpenseReversal::fromJson(body)); break;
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
  DateTime referenceDate;
  SnapshotTextReader reader;
  LedgerData ledger;
  SnapshotData data;
  bool ledgerDone = false;
  std::array<qsizetype, 11> positions{};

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
    const auto parsed = DateTime::parseCanonical(referenceDate.toIsoString());
    if (!parsed || parsed->year() < 1900 || parsed->year() > 2200) {
      throw InvalidDemoDataException(
          QStringLiteral("snapshot.referenceDate must be a canonical ISO date (1900..2200)."));
    }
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

void SnapshotRecordReader::addMapEntry(const char* map, std::string_view key, std::string_view value) {
  State& s = *state_;
  s.requireLedgerOpen();
  const std::string_view name(map);
  StringMap* target = nullptr;
  bool internValue = true;
  if (name == kMapNames[0]) {
    target = &s.ledger.saleCustomers;
  } else if (name == kMapNames[1]) {
    target = &s.ledger.expenseLabels;
  } else if (name == kMapNames[2]) {
    target = &s.ledger.settings;
    internValue = false;
  } else if (name == kMapNames[3]) {
    target = &s.ledger.reminderStatuses;
  } else if (name == kMapNames[4]) {
    target = &s.ledger.commands;
    internValue = false;
  } else {
    throw ArgumentError(QStringLiteral("Unknown ledger map."));
  }
  // Keys are sale ids or operation ids, nearly all distinct: not worth a table entry.
  const bool internKey = false;
  target->insert(s.text(key, internKey), s.text(value, internValue));
}

SnapshotPtr SnapshotRecordReader::finish() {
  State& s = *state_;
  s.completeLedger();
  const SnapshotPtr snapshot = DashboardSnapshot::create(std::move(s.data));
  s.data = SnapshotData();
  validateRelations(*snapshot);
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
