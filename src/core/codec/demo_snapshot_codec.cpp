/*
 * Converts whole snapshots to and from a versioned JSON document, and single records to the
 * objects inside it. Reading has two routes: a one-pass text reader, and a slower walk over a
 * parsed JSON tree that takes over when the first gives up. Both end by creating the snapshot and
 * then checking the relations between its records. Writing has two as well: direct text when the
 * records are known to read back unchanged, otherwise a tree that is read again before it is
 * returned. The field rules for reading sales, lines and movements stand here, while the simpler
 * records go through the shared stored-record code.
 */
#include "core/codec/demo_snapshot_codec.h"

#include "core/codec/demo_data_exceptions.h"
#include "core/codec/snapshot_relations.h"
#include "core/codec/snapshot_text_reader.h"
#include "core/codec/snapshot_text_writer.h"
#include "core/codec/stored_record_json.h"
#include "core/support/errors.h"
#include "core/support/json_members.h"

#include <functional>

namespace carvelo {
namespace {

// Reports a broken document rule as InvalidDemoDataException with the given sentence; the message
// is built by the caller even when the condition holds.
void requireDocument(bool condition, const QString& message) {
  if (!condition) throw InvalidDemoDataException(message);
}

Sale readSale(StrictRecordReader& r) {
  Sale s;
  s.id = r.nonblank("id");
  s.invoice = r.text("invoice");
  s.customer = r.text("customer");
  s.date = r.date("date");
  s.totalMinor = r.integer("totalMinor");
  // The three issued-number fields go together: once invoiceNumber is present, the serial and
  // fiscal year are read too, and the three must agree with each other. Without it, none of them
  // is read here.
  if (r.has("invoiceNumber")) {
    s.invoiceNumber = r.text("invoiceNumber");
    s.invoiceSerial = r.integer("invoiceSerial", 0, 999999);
    s.fiscalYear = r.text("fiscalYear");
    requireDocument(validIssuedInvoiceNumber(toStd(*s.invoiceNumber), *s.invoiceSerial, toStd(*s.fiscalYear)),
                    QStringLiteral("Invalid issued invoice number."));
  }
  // The total is the upper bound, so it has to be read first: with totalMinor 5000, a paidMinor of
  // 5000 passes and 5001 is out of range.
  s.paidMinor = r.integer("paidMinor", 0, s.totalMinor);
  s.discountMinor = r.defaultInteger("discountMinor");
  // Basis points are hundredths of a percent, so 1250 means 12.5% and the limit of 10000 is the
  // full 100%.
  if (r.has("discountBasisPoints")) s.discountBasisPoints = r.integer("discountBasisPoints", 0, 10000);
  // A missing member and an explicit null both leave the details unset, whereas an empty object
  // gives a map that is set but has no entries.
  if (const Json* details = r.optional("invoiceDetails"); details && !details->is_null()) {
    requireDocument(details->is_object(), QStringLiteral("Invalid captured invoice details."));
    StringMap map;
    for (const auto& [key, value] : details->items()) {
      // A wrong container is an InvalidDemoDataException, but a value that is not text is a
      // TypeError, so callers can meet either kind from this one member.
      if (!value.is_string()) throw TypeError(QStringLiteral("Invoice details must hold texts."));
      map.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    s.invoiceDetails = map;
  }
  return s;
}

// Fills the fields that sale and purchase lines share; each caller reads its own extra field
// first, then hands over the same reader.
void readLine(StrictRecordReader& r, TransactionLine& line) {
  line.id = r.nonblank("id");
  line.invoiceId = r.nonblank("invoiceId");
  line.reference = r.text("reference");
  line.date = r.date("date");
  line.medicineId = r.nonblank("medicineId");
  line.batchId = r.nonblank("batchId");
  // A line moves at least one unit, so zero and negative quantities are refused; direction is
  // expressed only by the sign in stock movements.
  line.quantity = r.integer("quantity", 1, kMaxStoredUnits);
  line.unitPriceMinor = r.integer("unitPriceMinor", 0, kMaxStoredPriceMinor);
  line.discountMinor = r.defaultInteger("discountMinor");
  line.status = r.enumeration<ConfirmationStatus>("status", confirmationStatusFromName);
}

SaleLine readSaleLine(StrictRecordReader& r) {
  SaleLine line;
  // Missing or null particulars stay unset; an empty string is kept as a set value.
  if (const Json* particulars = r.optional("particulars"); particulars && !particulars->is_null()) {
    if (!particulars->is_string()) throw TypeError(QStringLiteral("Sale line particulars must be text."));
    line.particulars = QString::fromStdString(particulars->get<std::string>());
  }
  readLine(r, line);
  return line;
}

PurchaseLine readPurchaseLine(StrictRecordReader& r) {
  PurchaseLine line;
  // Read before the shared fields, so when the price and a shared field are both bad, the price
  // failure is the one reported.
  line.originalPrice = r.price("originalPrice");
  readLine(r, line);
  return line;
}

StockMovement readMovement(StrictRecordReader& r) {
  StockMovement m;
  m.id = r.nonblank("id");
  m.date = r.date("date");
  m.reference = r.text("reference");
  m.medicineId = r.nonblank("medicineId");
  m.batchId = r.nonblank("batchId");
  m.kind = r.enumeration<MovementKind>("kind", movementKindFromName);
  // The range is symmetric because the sign carries the direction: three units sold are stored as
  // -3, three units bought as 3. The two checks below tie the sign to the kind and thereby refuse
  // zero for purchases and sales; other kinds may have either sign.
  m.quantity = r.integer("quantity", -kMaxStoredUnits, kMaxStoredUnits);
  if (m.kind == MovementKind::purchase)
    requireDocument(m.quantity > 0, QStringLiteral("Purchase movement must be positive."));
  if (m.kind == MovementKind::sale) requireDocument(m.quantity < 0, QStringLiteral("Sale movement must be negative."));
  m.lineId = r.optionalText("lineId");
  m.unitPriceMinor = r.integer("unitPriceMinor", 0, kMaxStoredPriceMinor);
  m.status = r.enumeration<ConfirmationStatus>("status", confirmationStatusFromName);
  return m;
}

// Counterpart of readLine: a field added to one must be added to the other, or lines will no
// longer survive a write and a read.
Json lineJson(const TransactionLine& line) {
  return jsonObject("id", line.id, "invoiceId", line.invoiceId, "reference", line.reference, "date", line.date,
                    "medicineId", line.medicineId, "batchId", line.batchId, "quantity", line.quantity, "unitPriceMinor",
                    line.unitPriceMinor, "discountMinor", line.discountMinor, "status", line.status);
}

}  // namespace

// Reads one element of the named list by the tree rules and adds it to the matching list of data.
// The position only serves the path used in messages, so the element at position 3 is reported
// with [3] after its list name.
void readTreeRecord(DocumentList list, const Json& element, qsizetype position, SnapshotData& data) {
  StrictRecordReader record(element, QStringLiteral("snapshot.") + QLatin1String(nameOf(list)) + QLatin1Char('[') +
                                         QString::number(position) + QLatin1Char(']'));
  // The whole record is checked before it joins its list.
  const auto append = [&record](auto& records, auto read) {
    // std::invoke lets the same lambda take free functions such as readSale as well as the
    // stored<T> pointers. If reading or finish throws, the list keeps what it had before.
    auto value = std::invoke(read, record);
    record.finish();
    records.append(std::move(value));
  };
  // There is no default branch, so a new DocumentList value without a case would pass through here
  // and add nothing.
  switch (list) {
    case DocumentList::suppliers:
      return append(data.suppliers, &StrictRecordReader::stored<DemoSupplier>);
    case DocumentList::medicines:
      return append(data.medicines, &StrictRecordReader::stored<Medicine>);
    case DocumentList::batches:
      return append(data.batches, &StrictRecordReader::stored<MedicineBatch>);
    case DocumentList::sales:
      return append(data.sales, readSale);
    case DocumentList::receipts:
      return append(data.receipts, &StrictRecordReader::stored<CashReceipt>);
    case DocumentList::purchases:
      return append(data.purchases, &StrictRecordReader::stored<Purchase>);
    case DocumentList::expenses:
      return append(data.expenses, &StrictRecordReader::stored<Expense>);
    case DocumentList::saleLines:
      return append(data.saleLines, readSaleLine);
    case DocumentList::purchaseLines:
      return append(data.purchaseLines, readPurchaseLine);
    case DocumentList::stockMovements:
      return append(data.stockMovements, readMovement);
    case DocumentList::openingBalances:
      return append(data.openingBalances, &StrictRecordReader::stored<OpeningBalance>);
  }
}

Json DemoSnapshotCodec::supplierToJson(const DemoSupplier& supplier) { return storedRecordToJson(supplier); }

Json DemoSnapshotCodec::medicineToJson(const Medicine& medicine) { return storedRecordToJson(medicine); }

Json DemoSnapshotCodec::batchToJson(const MedicineBatch& batch) { return storedRecordToJson(batch); }

Json DemoSnapshotCodec::saleToJson(const Sale& s) {
  Json json =
      jsonObject("id", s.id, "invoice", s.invoice, "customer", s.customer, "date", s.date, "totalMinor", s.totalMinor,
                 "paidMinor", s.paidMinor, "discountMinor", s.discountMinor, "discountBasisPoints",
                 ifSet(s.discountBasisPoints), "invoiceDetails", ifSet(s.invoiceDetails));
  // Written only as a complete set, because readSale goes on to read the serial and fiscal year
  // whenever the number is there. A sale that has a number but no serial is written with none of
  // the three.
  if (s.invoiceNumber && s.invoiceSerial && s.fiscalYear) {
    addMembers(json, "invoiceNumber", *s.invoiceNumber, "invoiceSerial", *s.invoiceSerial, "fiscalYear", *s.fiscalYear);
  }
  return json;
}

Json DemoSnapshotCodec::receiptToJson(const CashReceipt& receipt) { return storedRecordToJson(receipt); }

Json DemoSnapshotCodec::purchaseToJson(const Purchase& purchase) { return storedRecordToJson(purchase); }

Json DemoSnapshotCodec::expenseToJson(const Expense& expense) { return storedRecordToJson(expense); }

// Adds the one field that purchase lines lack to the shared line object.
Json DemoSnapshotCodec::saleLineToJson(const SaleLine& line) {
  Json json = lineJson(line);
  addMembers(json, "particulars", ifSet(line.particulars));
  return json;
}

Json DemoSnapshotCodec::purchaseLineToJson(const PurchaseLine& line) {
  Json json = lineJson(line);
  addMembers(json, "originalPrice", ifSet(line.originalPrice));
  return json;
}

Json DemoSnapshotCodec::movementToJson(const StockMovement& m) {
  return jsonObject("id", m.id, "date", m.date, "reference", m.reference, "medicineId", m.medicineId, "batchId",
                    m.batchId, "kind", m.kind, "quantity", m.quantity, "lineId", m.lineId, "unitPriceMinor",
                    m.unitPriceMinor, "status", m.status);
}

Json DemoSnapshotCodec::openingBalanceToJson(const OpeningBalance& balance) { return storedRecordToJson(balance); }

// Writes version 2 whatever version the snapshot was read from, so a version 1 document that is
// read and written again gains a ledger. The member names must match those fromJson asks for.
Json DemoSnapshotCodec::toJson(const DashboardSnapshot& s) {
  return jsonObject(
      "version", 2, "snapshot",
      jsonObject("ledger", s.ledger(), "referenceDate", s.referenceDate(), "suppliers",
                 arrayOf(s.suppliers(), &supplierToJson), "medicines", arrayOf(s.medicines(), &medicineToJson),
                 "batches", arrayOf(s.batches(), &batchToJson), "sales", arrayOf(s.sales(), &saleToJson), "receipts",
                 arrayOf(s.receipts(), &receiptToJson), "purchases", arrayOf(s.purchases(), &purchaseToJson),
                 "expenses", arrayOf(s.expenses(), &expenseToJson), "saleLines",
                 arrayOf(s.saleLines(), &saleLineToJson), "purchaseLines",
                 arrayOf(s.purchaseLines(), &purchaseLineToJson), "stockMovements",
                 arrayOf(s.stockMovements(), &movementToJson), "openingBalances",
                 arrayOf(s.openingBalances(), &openingBalanceToJson)));
}

SnapshotPtr DemoSnapshotCodec::fromJson(const Json& value) {
  StrictRecordReader document(value, QStringLiteral("document"));
  const std::int64_t version = document.integer("version");
  // Checked before the snapshot is touched, so a document of version 3 is reported as incompatible
  // and not as one with odd contents.
  if (version != 1 && version != 2) throw IncompatibleDemoDataException(version);
  StrictRecordReader snapshot(document.value("snapshot"), QStringLiteral("snapshot"));
  // Version and snapshot are the only members taken from the outer object by now, so this is where
  // the outer level is closed.
  document.finish();

  SnapshotData data;
  // A version 1 document has its ledger left as SnapshotData starts it; a ledger member in such a
  // document is never read.
  if (version == 2) {
    // Fetched outside the try block, so a failure to get the member itself is not reworded as an
    // invalid ledger.
    const Json& ledger = snapshot.value("ledger");
    try {
      if (!ledger.is_object()) throw TypeError(QStringLiteral("The ledger must be an object."));
      data.ledger = BusinessLedger::fromJson(ledger);
    } catch (const CarveloError& error) {
      throw InvalidDemoDataException(QStringLiteral("Invalid business ledger: ") + error.message());
    } catch (const std::exception& error) {
      throw InvalidDemoDataException(QStringLiteral("Invalid business ledger: ") + QString::fromUtf8(error.what()));
    }
  }
  data.referenceDate = snapshot.date("referenceDate");
  data.suppliers = snapshot.list<DemoSupplier>("suppliers", &StrictRecordReader::stored<DemoSupplier>);
  data.medicines = snapshot.list<Medicine>("medicines", &StrictRecordReader::stored<Medicine>);
  data.batches = snapshot.list<MedicineBatch>("batches", &StrictRecordReader::stored<MedicineBatch>);
  data.sales = snapshot.list<Sale>("sales", readSale);
  data.receipts = snapshot.list<CashReceipt>("receipts", &StrictRecordReader::stored<CashReceipt>);
  data.purchases = snapshot.list<Purchase>("purchases", &StrictRecordReader::stored<Purchase>);
  data.expenses = snapshot.list<Expense>("expenses", &StrictRecordReader::stored<Expense>);
  data.saleLines = snapshot.list<SaleLine>("saleLines", readSaleLine);
  data.purchaseLines = snapshot.list<PurchaseLine>("purchaseLines", readPurchaseLine);
  data.stockMovements = snapshot.list<StockMovement>("stockMovements", readMovement);
  data.openingBalances = snapshot.list<OpeningBalance>("openingBalances", &StrictRecordReader::stored<OpeningBalance>);
  // The order of these last steps decides which failure is seen when there are several: creating
  // the snapshot comes first, then closing the reader, then the relations between records.
  const SnapshotPtr result = DashboardSnapshot::create(std::move(data));
  snapshot.finish();
  validateRelations(*result);
  return result;
}

// Tries the direct writer first and falls back to building the tree. Both routes throw when the
// snapshot would not be accepted on reading, so no text is returned for it.
std::string DemoSnapshotCodec::encodeUtf8(const DashboardSnapshot& snapshot) {
  {
    // The inner block frees the writer and its text before the fallback builds a whole tree and a
    // second text.
    SnapshotTextWriter writer;
    std::string text = writer.write(snapshot);
    // When every record would read back as it is, re-reading the text can
    // only fail in the relation checks, which run on the snapshot itself.
    if (writer.lossless() && readsBackUnchanged(snapshot)) {
      validateRelations(snapshot);
      return text;
    }
  }
  const Json document = toJson(snapshot);
  // Called only for what it throws; the snapshot it returns is dropped.
  fromJson(document);
  return document.dump();
}

QString DemoSnapshotCodec::encode(const DashboardSnapshot& snapshot) {
  return QString::fromStdString(encodeUtf8(snapshot));
}

// Tries the one-pass reader and uses the tree only when that gives up. Other exceptions from the
// fast reader go straight to the caller.
SnapshotPtr DemoSnapshotCodec::decodeUtf8(std::string_view text) {
  std::optional<SnapshotData> data;
  try {
    SnapshotTextReader reader;
    // Assigned only after the whole document was read, so a fallback halfway leaves data empty and
    // no partly read records reach the result.
    data = reader.readDocument(text);
  } catch (const FastReadFallback&) {
    // Anything unusual is read by the tree rules below, which give the very
    // result or refusal of the document.
  }
  if (!data) {
    Json document;
    // Only the parse is inside this block, so the "Invalid JSON" prefix marks syntax errors and
    // not failures raised by fromJson.
    try {
      document = parseJson(text);
    } catch (const FormatError& error) {
      throw InvalidDemoDataException(QStringLiteral("Invalid JSON: ") + error.message());
    }
    return fromJson(document);
  }
  // The fast route bypasses fromJson, so it has to create the snapshot and check relations itself,
  // in the same order.
  const SnapshotPtr result = DashboardSnapshot::create(std::move(*data));
  validateRelations(*result);
  return result;
}

SnapshotPtr DemoSnapshotCodec::decode(const QString& text) { return decodeUtf8(text.toStdString()); }

}  // namespace carvelo
