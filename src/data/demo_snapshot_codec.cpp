/*
 * Turns a DashboardSnapshot into a JSON document and back, refusing documents that break the field
 * or relation rules. Decoding first tries SnapshotTextReader and, when that raises
 * FastReadFallback, parses a tree that fromJson reads through one RecordReader per object.
 * Encoding likewise prefers SnapshotTextWriter and falls back to the tree built by toJson, which
 * is read again before its text is returned. Both directions run validateRelations before handing
 * out a result. The read and write functions of a record must change together, since a field that
 * is written but not read makes the document unreadable.
 */
#include "data/demo_snapshot_codec.h"

#include "core/models/errors.h"
#include "data/demo_data_exceptions.h"
#include "data/snapshot_relations.h"
#include "data/snapshot_text_reader.h"
#include "data/snapshot_text_writer.h"

#include <QSet>

namespace carvelo {
namespace {

constexpr std::int64_t kMaxSafe = DemoSnapshotCodec::kMaxSafeInteger;
// Ceiling for unit prices and for the nullable integers; totals and receipt amounts may go up to
// kMaxSafe instead.
constexpr std::int64_t kMaxPrice = 100000000;
constexpr std::int64_t kMaxUnits = 1000000;

std::string utf8(const QString& text) { return text.toStdString(); }
Json textOrNull(const std::optional<QString>& text) { return text ? Json(utf8(*text)) : Json(nullptr); }
// An unset value becomes an explicit null, because optionalInteger refuses a record whose key is
// missing.
Json integerOrNull(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }
Json dateJson(const DateTime& date) { return utf8(date.toIsoString()); }

// Callers use the checked value right after this call and rely on the throw to stop them. The
// message is built even when the condition holds.
void require(bool condition, const QString& message) {
  if (!condition) throw InvalidDemoDataException(message);
}

// One JSON object while it is read: remembers which members were read so
// that `finish` can refuse the ones nobody asked for.
class RecordReader {
 public:
  // The path names the object's place in the document, such as snapshot.sales[3], and prefixes the
  // messages of this reader.
  RecordReader(const Json& value, QString path) : json_(value), path_(std::move(path)) {
    require(json_.is_object(), path_ + QStringLiteral(" must be an object."));
  }

  // Finds a member that must be present, though it may be null, and records it for `finish`. The
  // reference points into the tree and lives as long as it does.
  const Json& value(const char* key) {
    const auto found = json_.find(key);
    require(found != json_.end(), place(key) + QStringLiteral(" is required."));
    read_.insert(key);
    return *found;
  }

  // The limit counts UTF-16 units, not characters. With nonempty set, a text of spaces is refused,
  // but an accepted text is returned with its outer spaces kept.
  QString text(const char* key, qsizetype max = 2000, bool nonempty = false) {
    const Json& v = value(key);
    require(v.is_string(), place(key) + QStringLiteral(" must be a string."));
    const QString text = QString::fromStdString(v.get<std::string>());
    require(text.size() <= max && (!nonempty || !text.trimmed().isEmpty()),
            place(key) + QStringLiteral(" has an invalid length."));
    return text;
  }

  QString nonblank(const char* key, qsizetype max = 2000) { return text(key, max, true); }

  // The default minimum is 0, so a field that may be negative has to pass its own lower bound, as
  // the movement quantity does.
  std::int64_t integer(const char* key, std::int64_t min = 0, std::int64_t max = kMaxSafe) {
    return integerOf(value(key), key, min, max);
  }

  // The text must already be in canonical form; another spelling of the same date is refused, not
  // normalised.
  DateTime date(const char* key) {
    const QString raw = text(key);
    const auto parsed = DateTime::parseCanonical(raw);
    require(parsed && parsed->year() >= 1900 && parsed->year() <= 2200,
            place(key) + QStringLiteral(" must be a canonical ISO date (1900..2200)."));
    return *parsed;
  }

  template <typename Enum>
  Enum enumeration(const char* key, std::optional<Enum> (*fromName)(QStringView)) {
    const QString raw = text(key);
    const auto parsed = fromName(raw);
    require(parsed.has_value(), place(key) + QStringLiteral(" has unknown value ") + raw + QLatin1Char('.'));
    return *parsed;
  }

  // The key must be present and null stands for unset; a missing key is an error, unlike with
  // `optional`.
  std::optional<std::int64_t> optionalInteger(const char* key) {
    const Json& v = value(key);
    if (v.is_null()) return std::nullopt;
    return integerOf(v, key, 0, kMaxPrice);
  }

  // An empty or blank text is refused, so unset has a single spelling, null.
  std::optional<QString> optionalText(const char* key) {
    if (value(key).is_null()) return std::nullopt;
    return nonblank(key);
  }

  // Null pointer when the key is absent; a member holding JSON null still gives a pointer, so
  // callers that accept null must test for it. A member that is found counts as read.
  const Json* optional(const char* key) {
    const auto found = json_.find(key);
    if (found == json_.end()) return nullptr;
    read_.insert(key);
    return &*found;
  }

  // Does not mark the member as read: a caller that finds it must still read it, or `finish` will
  // refuse the record.
  bool has(const char* key) const { return json_.contains(key); }

  // An absent member counts as 0, but one that is present as null is refused like any other
  // non-integer.
  std::int64_t defaultInteger(const char* key) { return has(key) ? integer(key) : 0; }

  std::optional<MedicinePrice> price(const char* key) {
    const Json* v = optional(key);
    return v ? MedicinePrice::fromJson(*v) : std::nullopt;
  }

  // Each element gets its own reader, and its `finish` runs after readRecord has taken the fields
  // it knows. The first bad element throws and the partial list is lost with it.
  template <typename Record, typename Reader>
  QList<Record> list(const char* key, Reader readRecord) {
    const Json& v = value(key);
    require(v.is_array(), place(key) + QStringLiteral(" must be a list."));
    QList<Record> records;
    records.reserve(static_cast<qsizetype>(v.size()));
    qsizetype index = 0;
    for (const Json& element : v) {
      RecordReader record(element, place(key) + QLatin1Char('[') + QString::number(index++) + QLatin1Char(']'));
      records.append(readRecord(record));
      record.finish();
    }
    return records;
  }

  // Comparing counts is enough, since read_ holds only keys that were found in the object: 5
  // members with 4 read means one is unknown. Call it after the last read, or known fields would
  // look unknown.
  void finish() const {
    require(static_cast<qsizetype>(json_.size()) == read_.size(),
            path_ + QStringLiteral(" contains unknown fields."));
  }

  QString place(const char* key) const { return path_ + QLatin1Char('.') + QLatin1String(key); }

 private:
  std::int64_t integerOf(const Json& v, const char* key, std::int64_t min, std::int64_t max) const {
    // The unsigned check comes before the conversion, because a value above INT64_MAX would wrap:
    // 18446744073709551615 would turn into -1 and pass as a movement quantity. A number such as
    // 5.0 is not an integer here and is refused.
    const bool fits = v.is_number_integer() &&
                      !(v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX));
    const std::int64_t number = fits ? v.get<std::int64_t>() : 0;
    require(fits && number >= min && number <= max,
            place(key) + QStringLiteral(" must be an integer in %1..%2.").arg(min).arg(max));
    return number;
  }

  // Held by reference, so the tree must outlive the reader.
  const Json& json_;
  QString path_;
  // A set, because optionalText looks up the same key twice and it must count once in `finish`.
  QSet<QByteArray> read_;
};

DemoSupplier readSupplier(RecordReader& r) { return {r.nonblank("id"), r.nonblank("name")}; }

// The two price objects may be missing altogether, while mrpMinor and supplierId must be present,
// if only as null. medicineToJson keeps to the same split.
Medicine readMedicine(RecordReader& r) {
  Medicine m;
  m.id = r.nonblank("id");
  m.name = r.nonblank("name", 200);
  m.generic = r.text("generic", 200);
  m.manufacturer = r.text("manufacturer", 200);
  m.category = r.text("category", 200);
  m.sellingPrice = r.price("sellingPrice");
  m.currentSellingPriceMinor = r.integer("currentSellingPriceMinor", 0, kMaxPrice);
  m.mrpPrice = r.price("mrpPrice");
  m.mrpMinor = r.optionalInteger("mrpMinor");
  m.lowStockThreshold = r.integer("lowStockThreshold", 0, kMaxUnits);
  m.supplierId = r.optionalText("supplierId");
  m.notes = r.text("notes");
  return m;
}

// A batch may lack a medicineId or supplierId (null), but its medicineName and batchNumber must
// hold text. A quantity of 0 is accepted.
MedicineBatch readBatch(RecordReader& r) {
  MedicineBatch b;
  b.id = r.nonblank("id");
  b.medicineName = r.nonblank("medicineName", 200);
  b.medicineId = r.optionalText("medicineId");
  b.supplierId = r.optionalText("supplierId");
  b.purchasePrice = r.price("purchasePrice");
  b.purchaseRateMinor = r.optionalInteger("purchaseRateMinor");
  b.batchNumber = r.nonblank("batchNumber", 100);
  b.manufacturedAt = r.date("manufacturedAt");
  b.expiresAt = r.date("expiresAt");
  b.quantity = r.integer("quantity", 0, kMaxUnits);
  b.lowStockThreshold = r.integer("lowStockThreshold", 0, kMaxUnits);
  return b;
}

Sale readSale(RecordReader& r) {
  Sale s;
  s.id = r.nonblank("id");
  s.invoice = r.text("invoice");
  s.customer = r.text("customer");
  s.date = r.date("date");
  s.totalMinor = r.integer("totalMinor");
  // The number, serial and fiscal year come as a group led by invoiceNumber. With it, the other
  // two are required; without it, they stay unread and `finish` refuses them as unknown fields.
  if (r.has("invoiceNumber")) {
    s.invoiceNumber = r.text("invoiceNumber");
    s.invoiceSerial = r.integer("invoiceSerial", 0, 999999);
    s.fiscalYear = r.text("fiscalYear");
    require(validIssuedInvoiceNumber(utf8(*s.invoiceNumber), *s.invoiceSerial, utf8(*s.fiscalYear)),
            QStringLiteral("Invalid issued invoice number."));
  }
  // The total just read is the upper bound, so totalMinor has to be read first: with a total of
  // 5000, a paid amount of 5001 is refused.
  s.paidMinor = r.integer("paidMinor", 0, s.totalMinor);
  s.discountMinor = r.defaultInteger("discountMinor");
  // Basis points run to 10000, which is 100 percent. An absent value stays unset, unlike
  // discountMinor, which becomes 0.
  if (r.has("discountBasisPoints")) s.discountBasisPoints = r.integer("discountBasisPoints", 0, 10000);
  // Null and a missing member both leave the details unset, while an empty object gives an empty
  // map.
  if (const Json* details = r.optional("invoiceDetails"); details && !details->is_null()) {
    require(details->is_object(), QStringLiteral("Invalid captured invoice details."));
    StringMap map;
    for (const auto& [key, value] : details->items()) {
      // Details are free-form keys, so they are checked by type and not by name. This raises
      // TypeError, not the InvalidDemoDataException of `require`.
      if (!value.is_string()) throw TypeError(QStringLiteral("Invoice details must hold texts."));
      map.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    s.invoiceDetails = map;
  }
  return s;
}

// The saleId is only checked for being non-blank here; the sale itself is not looked up.
CashReceipt readReceipt(RecordReader& r) {
  CashReceipt c;
  c.date = r.date("date");
  c.amountMinor = r.integer("amountMinor");
  c.saleId = r.nonblank("saleId");
  return c;
}

Purchase readPurchase(RecordReader& r) {
  Purchase p;
  p.id = r.nonblank("id");
  p.invoice = r.text("invoice");
  p.date = r.date("date");
  p.totalMinor = r.integer("totalMinor");
  return p;
}

Expense readExpense(RecordReader& r) {
  Expense e;
  e.date = r.date("date");
  e.amountMinor = r.integer("amountMinor");
  return e;
}

// Fills the fields that sale and purchase lines share. The caller reads its own extra fields with
// the same reader, before or after, since `finish` runs once the whole line is read.
void readLine(RecordReader& r, TransactionLine& line) {
  line.id = r.nonblank("id");
  line.invoiceId = r.nonblank("invoiceId");
  line.reference = r.text("reference");
  line.date = r.date("date");
  line.medicineId = r.nonblank("medicineId");
  line.batchId = r.nonblank("batchId");
  // A line needs at least one unit, whereas batches and opening balances may hold 0.
  line.quantity = r.integer("quantity", 1, kMaxUnits);
  line.unitPriceMinor = r.integer("unitPriceMinor", 0, kMaxPrice);
  line.discountMinor = r.defaultInteger("discountMinor");
  line.status = r.enumeration<ConfirmationStatus>("status", confirmationStatusFromName);
}

SaleLine readSaleLine(RecordReader& r) {
  SaleLine line;
  // Read without `text`, so the length limit there does not apply; null means the same as a
  // missing member.
  if (const Json* particulars = r.optional("particulars"); particulars && !particulars->is_null()) {
    if (!particulars->is_string()) throw TypeError(QStringLiteral("Sale line particulars must be text."));
    line.particulars = QString::fromStdString(particulars->get<std::string>());
  }
  readLine(r, line);
  return line;
}

PurchaseLine readPurchaseLine(RecordReader& r) {
  PurchaseLine line;
  line.originalPrice = r.price("originalPrice");
  readLine(r, line);
  return line;
}

StockMovement readMovement(RecordReader& r) {
  StockMovement m;
  m.id = r.nonblank("id");
  m.date = r.date("date");
  m.reference = r.text("reference");
  m.medicineId = r.nonblank("medicineId");
  m.batchId = r.nonblank("batchId");
  m.kind = r.enumeration<MovementKind>("kind", movementKindFromName);
  // Quantities are signed: stock coming in is positive and stock going out is negative. The two
  // checks below tie the sign to the kind, so a purchase of -5 or a sale of 0 is refused, while
  // other kinds may hold any value in range.
  m.quantity = r.integer("quantity", -kMaxUnits, kMaxUnits);
  if (m.kind == MovementKind::purchase) require(m.quantity > 0, QStringLiteral("Purchase movement must be positive."));
  if (m.kind == MovementKind::sale) require(m.quantity < 0, QStringLiteral("Sale movement must be negative."));
  m.lineId = r.optionalText("lineId");
  m.unitPriceMinor = r.integer("unitPriceMinor", 0, kMaxPrice);
  m.status = r.enumeration<ConfirmationStatus>("status", confirmationStatusFromName);
  return m;
}

// Has no id of its own; the balance is tied to its batch by batchId, and an unknown purchase rate
// is null.
OpeningBalance readOpeningBalance(RecordReader& r) {
  OpeningBalance o;
  o.date = r.date("date");
  o.batchId = r.nonblank("batchId");
  o.quantity = r.integer("quantity", 0, kMaxUnits);
  o.purchaseRateMinor = r.optionalInteger("purchaseRateMinor");
  o.reference = r.text("reference");
  return o;
}

// Counterpart of readLine. It writes discountMinor even when it is 0, although the reader would
// accept its absence.
void writeLine(Json& json, const TransactionLine& line) {
  json["id"] = utf8(line.id);
  json["invoiceId"] = utf8(line.invoiceId);
  json["reference"] = utf8(line.reference);
  json["date"] = dateJson(line.date);
  json["medicineId"] = utf8(line.medicineId);
  json["batchId"] = utf8(line.batchId);
  json["quantity"] = line.quantity;
  json["unitPriceMinor"] = line.unitPriceMinor;
  json["discountMinor"] = line.discountMinor;
  json["status"] = utf8(toName(line.status));
}

template <typename Record>
Json arrayOf(const PersistentList<Record>& records, Json (*write)(const Record&)) {
  // Starts as an array so that an empty list is written as [] and not as null, which `list` would
  // refuse.
  Json array = Json::array();
  for (const Record& record : records) array.push_back(write(record));
  return array;
}

}  // namespace

// Reads a single list element by the same field rules as fromJson. The position serves only the
// error path. A record is appended after its `finish` has passed, so a refused one leaves data
// unchanged.
void readTreeRecord(DocumentList list, const Json& element, qsizetype position, SnapshotData& data) {
  RecordReader record(element, QStringLiteral("snapshot.") + QLatin1String(nameOf(list)) + QLatin1Char('[') +
                                   QString::number(position) + QLatin1Char(']'));
  // There is no default case: a new DocumentList value needs its own case, or its records would be
  // dropped without an error.
  switch (list) {
    case DocumentList::suppliers: {
      DemoSupplier supplier = readSupplier(record);
      record.finish();
      data.suppliers.append(std::move(supplier));
      break;
    }
    case DocumentList::medicines: {
      Medicine medicine = readMedicine(record);
      record.finish();
      data.medicines.append(std::move(medicine));
      break;
    }
    case DocumentList::batches: {
      MedicineBatch batch = readBatch(record);
      record.finish();
      data.batches.append(std::move(batch));
      break;
    }
    case DocumentList::sales: {
      Sale sale = readSale(record);
      record.finish();
      data.sales.append(std::move(sale));
      break;
    }
    case DocumentList::receipts: {
      CashReceipt receipt = readReceipt(record);
      record.finish();
      data.receipts.append(std::move(receipt));
      break;
    }
    case DocumentList::purchases: {
      Purchase purchase = readPurchase(record);
      record.finish();
      data.purchases.append(std::move(purchase));
      break;
    }
    case DocumentList::expenses: {
      Expense expense = readExpense(record);
      record.finish();
      data.expenses.append(std::move(expense));
      break;
    }
    case DocumentList::saleLines: {
      SaleLine line = readSaleLine(record);
      record.finish();
      data.saleLines.append(std::move(line));
      break;
    }
    case DocumentList::purchaseLines: {
      PurchaseLine line = readPurchaseLine(record);
      record.finish();
      data.purchaseLines.append(std::move(line));
      break;
    }
    case DocumentList::stockMovements: {
      StockMovement movement = readMovement(record);
      record.finish();
      data.stockMovements.append(std::move(movement));
      break;
    }
    case DocumentList::openingBalances: {
      OpeningBalance balance = readOpeningBalance(record);
      record.finish();
      data.openingBalances.append(std::move(balance));
      break;
    }
  }
}

Json DemoSnapshotCodec::supplierToJson(const DemoSupplier& supplier) {
  return Json{{"id", utf8(supplier.id)}, {"name", utf8(supplier.name)}};
}

// An unset price object is left out, because `price` hands any member it finds to
// MedicinePrice::fromJson; unset integers and texts are written as null, because their readers
// demand the key.
Json DemoSnapshotCodec::medicineToJson(const Medicine& m) {
  Json json = Json::object();
  json["id"] = utf8(m.id);
  json["name"] = utf8(m.name);
  json["generic"] = utf8(m.generic);
  json["manufacturer"] = utf8(m.manufacturer);
  json["category"] = utf8(m.category);
  json["currentSellingPriceMinor"] = m.currentSellingPriceMinor;
  if (m.sellingPrice) json["sellingPrice"] = m.sellingPrice->toJson();
  json["mrpMinor"] = integerOrNull(m.mrpMinor);
  if (m.mrpPrice) json["mrpPrice"] = m.mrpPrice->toJson();
  json["lowStockThreshold"] = m.lowStockThreshold;
  json["supplierId"] = textOrNull(m.supplierId);
  json["notes"] = utf8(m.notes);
  return json;
}

// Follows the same convention as medicineToJson: purchasePrice is left out when unset, the
// nullable ids and the rate are written as null.
Json DemoSnapshotCodec::batchToJson(const MedicineBatch& b) {
  Json json = Json::object();
  json["id"] = utf8(b.id);
  json["medicineName"] = utf8(b.medicineName);
  json["medicineId"] = textOrNull(b.medicineId);
  json["supplierId"] = textOrNull(b.supplierId);
  json["purchaseRateMinor"] = integerOrNull(b.purchaseRateMinor);
  if (b.purchasePrice) json["purchasePrice"] = b.purchasePrice->toJson();
  json["batchNumber"] = utf8(b.batchNumber);
  json["manufacturedAt"] = dateJson(b.manufacturedAt);
  json["expiresAt"] = dateJson(b.expiresAt);
  json["quantity"] = b.quantity;
  json["lowStockThreshold"] = b.lowStockThreshold;
  return json;
}

Json DemoSnapshotCodec::saleToJson(const Sale& s) {
  Json json = Json::object();
  json["id"] = utf8(s.id);
  json["invoice"] = utf8(s.invoice);
  json["customer"] = utf8(s.customer);
  json["date"] = dateJson(s.date);
  json["totalMinor"] = s.totalMinor;
  json["paidMinor"] = s.paidMinor;
  json["discountMinor"] = s.discountMinor;
  if (s.discountBasisPoints) json["discountBasisPoints"] = *s.discountBasisPoints;
  // An empty map is written as {} and so reads back as set but empty, distinct from a sale without
  // details.
  if (s.invoiceDetails) {
    Json details = Json::object();
    for (const auto& [key, value] : *s.invoiceDetails) details[utf8(key)] = utf8(value);
    json["invoiceDetails"] = details;
  }
  // Written only as a complete group, because readSale demands all three once invoiceNumber is
  // there.
  if (s.invoiceNumber && s.invoiceSerial && s.fiscalYear) {
    json["invoiceNumber"] = utf8(*s.invoiceNumber);
    json["invoiceSerial"] = *s.invoiceSerial;
    json["fiscalYear"] = utf8(*s.fiscalYear);
  }
  return json;
}

Json DemoSnapshotCodec::receiptToJson(const CashReceipt& c) {
  return Json{{"date", dateJson(c.date)}, {"amountMinor", c.amountMinor}, {"saleId", utf8(c.saleId)}};
}

Json DemoSnapshotCodec::purchaseToJson(const Purchase& p) {
  return Json{{"id", utf8(p.id)}, {"invoice", utf8(p.invoice)}, {"date", dateJson(p.date)}, {"totalMinor", p.totalMinor}};
}

Json DemoSnapshotCodec::expenseToJson(const Expense& e) {
  return Json{{"date", dateJson(e.date)}, {"amountMinor", e.amountMinor}};
}

// particulars is left out when unset, so that a line without it carries just the shared fields.
Json DemoSnapshotCodec::saleLineToJson(const SaleLine& line) {
  Json json = Json::object();
  writeLine(json, line);
  if (line.particulars) json["particulars"] = utf8(*line.particulars);
  return json;
}

Json DemoSnapshotCodec::purchaseLineToJson(const PurchaseLine& line) {
  Json json = Json::object();
  writeLine(json, line);
  if (line.originalPrice) json["originalPrice"] = line.originalPrice->toJson();
  return json;
}

// The kind and status go out by name, and the reader maps them back by name, so renaming one makes
// stored documents unreadable.
Json DemoSnapshotCodec::movementToJson(const StockMovement& m) {
  Json json = Json::object();
  json["id"] = utf8(m.id);
  json["date"] = dateJson(m.date);
  json["reference"] = utf8(m.reference);
  json["medicineId"] = utf8(m.medicineId);
  json["batchId"] = utf8(m.batchId);
  json["kind"] = utf8(toName(m.kind));
  json["quantity"] = m.quantity;
  json["lineId"] = textOrNull(m.lineId);
  json["unitPriceMinor"] = m.unitPriceMinor;
  json["status"] = utf8(toName(m.status));
  return json;
}

Json DemoSnapshotCodec::openingBalanceToJson(const OpeningBalance& o) {
  Json json = Json::object();
  json["date"] = dateJson(o.date);
  json["batchId"] = utf8(o.batchId);
  json["quantity"] = o.quantity;
  json["purchaseRateMinor"] = integerOrNull(o.purchaseRateMinor);
  json["reference"] = utf8(o.reference);
  return json;
}

// Builds the tree without checking any range or relation; encodeUtf8 does that by reading the tree
// back.
Json DemoSnapshotCodec::toJson(const DashboardSnapshot& s) {
  Json snapshot = Json::object();
  snapshot["ledger"] = s.ledger().toJson();
  snapshot["referenceDate"] = dateJson(s.referenceDate());
  snapshot["suppliers"] = arrayOf(s.suppliers(), &supplierToJson);
  snapshot["medicines"] = arrayOf(s.medicines(), &medicineToJson);
  snapshot["batches"] = arrayOf(s.batches(), &batchToJson);
  snapshot["sales"] = arrayOf(s.sales(), &saleToJson);
  snapshot["receipts"] = arrayOf(s.receipts(), &receiptToJson);
  snapshot["purchases"] = arrayOf(s.purchases(), &purchaseToJson);
  snapshot["expenses"] = arrayOf(s.expenses(), &expenseToJson);
  snapshot["saleLines"] = arrayOf(s.saleLines(), &saleLineToJson);
  snapshot["purchaseLines"] = arrayOf(s.purchaseLines(), &purchaseLineToJson);
  snapshot["stockMovements"] = arrayOf(s.stockMovements(), &movementToJson);
  snapshot["openingBalances"] = arrayOf(s.openingBalances(), &openingBalanceToJson);
  Json document = Json::object();
  // The version tells fromJson to expect a ledger, so the two must stay in step.
  document["version"] = 2;
  document["snapshot"] = std::move(snapshot);
  return document;
}

// Reads a whole document by the strict field rules, then checks the relations between records. It
// throws at the first problem and never returns a partly read snapshot.
SnapshotPtr DemoSnapshotCodec::fromJson(const Json& value) {
  RecordReader document(value, QStringLiteral("document"));
  const std::int64_t version = document.integer("version");
  // Checked before the snapshot is touched, so version 3 is reported as incompatible and not as a
  // list of field errors. Version -1 already fails in `integer`, which starts at 0.
  if (version != 1 && version != 2) throw IncompatibleDemoDataException(version);
  RecordReader snapshot(document.value("snapshot"), QStringLiteral("snapshot"));
  document.finish();

  SnapshotData data;
  // A version 1 document has no ledger and keeps the default one in data; if it carries a ledger
  // key anyway, snapshot.finish refuses it as unknown.
  if (version == 2) {
    const Json& ledger = snapshot.value("ledger");
    // Failures inside the ledger are rethrown as InvalidDemoDataException with their reason kept,
    // so callers see one kind of error for a bad ledger.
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
  data.suppliers = snapshot.list<DemoSupplier>("suppliers", readSupplier);
  data.medicines = snapshot.list<Medicine>("medicines", readMedicine);
  data.batches = snapshot.list<MedicineBatch>("batches", readBatch);
  data.sales = snapshot.list<Sale>("sales", readSale);
  data.receipts = snapshot.list<CashReceipt>("receipts", readReceipt);
  data.purchases = snapshot.list<Purchase>("purchases", readPurchase);
  data.expenses = snapshot.list<Expense>("expenses", readExpense);
  data.saleLines = snapshot.list<SaleLine>("saleLines", readSaleLine);
  data.purchaseLines = snapshot.list<PurchaseLine>("purchaseLines", readPurchaseLine);
  data.stockMovements = snapshot.list<StockMovement>("stockMovements", readMovement);
  data.openingBalances = snapshot.list<OpeningBalance>("openingBalances", readOpeningBalance);
  const SnapshotPtr result = DashboardSnapshot::create(std::move(data));
  // Must follow the last list above, since a list not read yet would count as an unknown field.
  snapshot.finish();
  validateRelations(*result);
  return result;
}

// Returns text only for a snapshot that has passed validateRelations, directly or through
// fromJson; otherwise it throws and no text gets out.
std::string DemoSnapshotCodec::encodeUtf8(const DashboardSnapshot& snapshot) {
  {
    // The inner block releases the writer and its text before the tree is built.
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
  // The result is dropped; the call is there for its exceptions, so that a document decoding would
  // refuse is never handed out.
  fromJson(document);
  return document.dump();
}

QString DemoSnapshotCodec::encode(const DashboardSnapshot& snapshot) {
  return QString::fromStdString(encodeUtf8(snapshot));
}

SnapshotPtr DemoSnapshotCodec::decodeUtf8(const std::string& text) {
  // Stays empty when the reader gives up midway, because it is assigned only after readDocument
  // returns; that is what selects the tree path below.
  std::optional<SnapshotData> data;
  try {
    SnapshotTextReader reader;
    data = reader.readDocument(text);
  } catch (const FastReadFallback&) {
    // Anything unusual is read by the tree rules below, which give the very
    // result or refusal of the document.
  }
  if (!data) {
    Json document;
    try {
      // Only the parsing sits in the try, so the errors of fromJson pass through with their own
      // type and message.
      document = parseJson(text);
    } catch (const FormatError& error) {
      throw InvalidDemoDataException(QStringLiteral("Invalid JSON: ") + error.message());
    }
    return fromJson(document);
  }
  // Ends with the same two steps as fromJson, so both paths apply the relation rules. data is
  // spent after the move.
  const SnapshotPtr result = DashboardSnapshot::create(std::move(*data));
  validateRelations(*result);
  return result;
}

SnapshotPtr DemoSnapshotCodec::decode(const QString& text) { return decodeUtf8(text.toStdString()); }

}  // namespace carvelo
