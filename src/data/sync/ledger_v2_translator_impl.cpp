/*
 * Turns the journal payload of one local command into a single ledger.commit.v2 intent, or refuses
 * it with a code. A Translation reads the input step by step into its members, replaces the
 * command's local ids by global ones, and lets a SlotBinding tie the captured effects to the
 * command's slots. Identities and expected versions come only from the captured syncContext; what
 * the translation needs and does not find there is refused, not guessed. Later steps rest on
 * earlier ones, so the order in run matters.
 */
#include "data/sync/ledger_v2_translator_impl.h"

#include "core/records/command_roles.h"
#include "core/support/json_members.h"
#include "ledger_wire/calendar_date.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/derived_customer_id.h"
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/intent_payload.h"
#include "ledger_wire/ledger_day.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/slot_binding.h"
#include "ledger_wire/uuid.h"

#include <QHash>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {

namespace {

using namespace wire;

[[noreturn]] void refuse(const char* code, const QString& message) {
  throw UnsupportedSyncOperation(QString::fromLatin1(code), message);
}

// Needs a string; callers test the type first, since any other type makes get throw its own
// exception instead of a refusal.
QString text(const Json& value) { return fromStd(value.get<std::string>()); }

bool isNonblank(const Json& value) { return value.is_string() && !text(value).trimmed().isEmpty(); }

// A member, null when absent (or when the holder is no object).
const Json& member(const Json& object, const char* name) {
  // A static null lets the function return a reference for an absent member too. Any other result
  // points into the holder, which must outlive it.
  static const Json kNull;
  if (!object.is_object()) return kNull;
  const auto found = object.find(name);
  return found == object.end() ? kNull : *found;
}

bool present(const Json& object, const char* name) { return !member(object, name).is_null(); }

QString nonblank(const Json& value, const QString& label) {
  if (!isNonblank(value)) refuse("invalidEnvelope", label + QStringLiteral(" must be a nonblank string."));
  return text(value);
}

const Json& object(const Json& value, const QString& label) {
  if (!value.is_object()) refuse("invalidEnvelope", label + QStringLiteral(" must be an object."));
  return value;
}

// An integer from 0 to wire::kMaxExpectedVersion.
std::optional<std::int64_t> boundedCount(const Json& value) {
  // Out of range, or when int64Of gives nothing, the result is empty, so each caller chooses its
  // own refusal.
  const std::optional<std::int64_t> number = int64Of(value);
  if (number && *number >= 0 && *number <= wire::kMaxExpectedVersion) return number;
  return std::nullopt;
}

// Whatever the command holds must survive as JSON text.
void requireJsonValues(const Json& value, const QString& path) {
  // The path grows with the descent, so a refusal can name the spot, as in
  // payload.items[2].quantity.
  switch (value.type()) {
    case Json::value_t::object:
      for (const auto& [name, child] : value.items()) requireJsonValues(child, path + QLatin1Char('.') + fromStd(name));
      return;
    case Json::value_t::array:
      for (std::size_t i = 0; i < value.size(); ++i) {
        requireJsonValues(value[i], path + QStringLiteral("[%1]").arg(i));
      }
      return;
    case Json::value_t::number_float:
      // JSON has no text for NaN or infinity; the writer would turn them into null without a word.
      if (std::isfinite(value.get<double>())) return;
      break;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
    default:
      return;
  }
  refuse("invalidEnvelope", path + QStringLiteral(" must contain only JSON values."));
}

// The work of one call; never shared.
class Translation {
 public:
  explicit Translation(const Json& input) : input_(input) {}

  // readEffects looks up identities and versions, so both must be read before it; rewriteKeys
  // needs the type and the device id. Dependencies and slots are checked after bindCommand, which
  // fills the binding.
  Json run() {
    readType();
    readCommand();
    readSyncContext();
    readExpectedVersions();
    readTiming();
    readEffects();
    rewriteKeys();
    // The effects move into the binding here; from now on they are read through it, not through
    // effects_.
    SlotBinding binding(type_, std::move(effects_));
    bindCommand(binding);
    for (std::size_t i = 0; i < binding.effects().size(); ++i) {
      requireAllowedEffect(type_, command_, binding.effects()[i].collection);
      checkDependencies(binding.effects()[i]);
      binding.requireSlotted(i);
    }
    // The maxima themselves are allowed; only a count above its bound refuses the command.
    if (binding.effects().size() > wire::kMaxEntryEffects ||
        static_cast<std::size_t>(versions_.size()) > wire::kMaxExpectedVersions ||
        binding.slotCount() > wire::kMaxSlots) {
      refuse("contractLimitExceeded", QStringLiteral("Ledger v2 identity, version or effect bound exceeded."));
    }
    return intent(binding);
  }

 private:
  void readType() {
    type_ = nonblank(member(input_, "type"), QStringLiteral("type"));
    if (!isLedgerCommandType(type_.toStdString())) {
      refuse("unknownCommand", QStringLiteral("Unsupported local command type: %1.").arg(type_));
    }
  }

  void readCommand() {
    // A copy: the later steps rewrite ids, dates and keys in it while the input stays as it was.
    command_ = object(member(input_, "payload"), QStringLiteral("payload"));
    requireJsonValues(command_, QStringLiteral("payload"));
  }

  void readSyncContext() {
    const Json& context = member(input_, "syncContext");
    if (context.is_null()) {
      refuse("missingSyncContext",
             QStringLiteral("%1 has no captured syncContext; historical operations cannot be inferred.").arg(type_));
    }
    // Both pointers lead into the input, which must outlive this object.
    context_ = &object(context, QStringLiteral("syncContext"));
    identities_ = &object(member(context, "identities"), QStringLiteral("syncContext.identities"));
    deviceId_ = nonblank(member(context, "deviceId"), QStringLiteral("syncContext.deviceId"));
    // The device id serves as the namespace of uuidV5 in rewriteKeys, so it has to be a UUID
    // itself.
    if (!isUuid(deviceId_)) refuse("invalidDeviceId", QStringLiteral("syncContext.deviceId must be a UUID namespace."));
  }

  void readExpectedVersions() {
    const Json& versions =
        object(member(*context_, "expectedVersions"), QStringLiteral("syncContext.expectedVersions"));
    versions_.reserve(static_cast<qsizetype>(versions.size()));
    for (const auto& [key, value] : versions.items()) {
      const QString reference = fromStd(key);
      const std::optional<std::int64_t> version = boundedCount(value);
      // Every captured reference is checked, even one this command never asks for, since intent
      // passes the whole map on.
      if (!isReferenceKey(reference) || !version) {
        refuse("invalidVersion", QStringLiteral("Invalid server version reference/value: %1.").arg(reference));
      }
      versions_.insert(reference, *version);
    }
  }

  void readTiming() {
    const Json& occurredAt = member(input_, "occurredAt");
    // A text of 40 characters may still be parsed; one of 41 is refused before parsing.
    if (!occurredAt.is_string() || text(occurredAt).size() > 40 || !ledgerUtcTimestamp(text(occurredAt))) {
      refuse("missingTimestamp", QStringLiteral("occurredAt must be a captured explicit UTC timestamp."));
    }
    try {
      // Called only for its exception; the date goes out as captured.
      ledgerDay(member(input_, "shopLocalDate"));
    } catch (const FormatError&) {
      refuse("missingBusinessDate", QStringLiteral("shopLocalDate must be a calendar date in 1900–2200."));
    }
    // Must be nonblank, though the intent does not carry it.
    nonblank(member(input_, "timezone"), QStringLiteral("timezone"));
  }

  // One effect per record: the settings entries make one preferences
  // effect, and a supplier appears both as a party and as a supplier.
  void readEffects() {
    const Json& list = member(input_, "recordEffects");
    if (!list.is_array()) refuse("missingEffects", QStringLiteral("%1 requires captured recordEffects.").arg(type_));
    // Maps to the index in effects_; fromSuppliers grows in step with effects_, so the same index
    // fits both.
    QHash<QString, std::size_t> kept;  // collection + "/" + record id
    std::vector<bool> fromSuppliers;
    for (const Json& entry : list) {
      if (!entry.is_object()) refuse("invalidEnvelope", QStringLiteral("recordEffects entry must be an object."));
      const QString local = nonblank(member(entry, "collection"), QStringLiteral("effect.collection"));
      if (isOffContractLedgerMap(local)) continue;
      const QString collection = wireCollectionOf(local);
      if (!isWireCollection(collection)) {
        refuse("unknownEffect", QStringLiteral("Unsupported effect collection: %1.").arg(local));
      }
      // Settings entries all fold onto the shop's one id, whatever their own record id says.
      const QString recordId = collection == kPreferences
                                   ? kShopRecordId.toString()
                                   : nonblank(member(entry, "recordId"), QStringLiteral("effect.recordId"));
      const bool supplier = local == kSuppliers;
      const QString pair = collection + QLatin1Char('/') + recordId;
      if (const auto earlier = kept.constFind(pair); earlier != kept.cend()) {
        // The first entry of a pair stays. A party p1 and a supplier p1 give one effect, in either
        // order; two plain party entries for p1 are refused as duplicates.
        if (collection == kPreferences || (collection == kParties && (supplier || fromSuppliers[*earlier]))) continue;
        refuse("duplicateEffect", QStringLiteral("Duplicate effect for %1/%2.").arg(collection, recordId));
      }
      const Json& record = member(entry, "record");
      if (!record.is_null() && !record.is_object()) {
        refuse("invalidEnvelope", QStringLiteral("effect.record must be an object."));
      }
      const QString global = globalId(collection, recordId);
      const std::int64_t version = expectedVersion(collection, global);
      kept.insert(pair, effects_.size());
      fromSuppliers.push_back(supplier);
      // The flag is true at expected version 0 only; a missing version was refused just above and
      // cannot pass for 0. A null record becomes an empty object, which names no dependencies.
      effects_.push_back(
          SlotEffect{collection, recordId, global, version == 0, record.is_null() ? Json::object() : record});
    }
  }

  // The wire key is stable across retries of one operation and differs
  // between devices.
  void rewriteKeys() {
    for (const char* name : {"key", "idempotencyKey"}) {
      const auto found = command_.find(name);
      if (found == command_.end()) continue;
      // For a sale.confirm with key k1 the hashed name is sale.confirm:k1, so one key used by two
      // command types gives two wire keys.
      const QString key = nonblank(*found, QStringLiteral("payload.") + QLatin1String(name));
      *found = toStd(uuidV5(deviceId_, type_ + QLatin1Char(':') + key));
    }
  }

  // Replaces local ids by global ones and dates by calendar dates, as each command type needs; a
  // type without a branch keeps its command as read, apart from its keys.
  void bindCommand(SlotBinding& binding) {
    const GlobalReference global = [this](QStringView collection, const Json& id) { return ref(collection, id); };
    if (type_ == QLatin1String("medicine.register")) {
      draft("medicine");
      draft("batch");
    } else if (type_ == QLatin1String("medicine.edit")) {
      globalize(command_, "medicineId", kMedicines);
      draft("medicine");
    } else if (type_ == QLatin1String("batch.register")) {
      globalize(command_, "medicineId", kMedicines);
      draft("batch");
    } else if (type_ == QLatin1String("sale.confirm")) {
      bindSaleCommand(binding, global);
    } else if (type_ == QLatin1String("purchase.confirm")) {
      bindPurchaseCommand(binding, global);
    } else if (type_ == QLatin1String("party.save")) {
      globalize(objectMember(command_, "party"), "id", kParties);
    } else if (type_ == QLatin1String("payment.record")) {
      const PaymentBinding payment = bindPayment(command_, binding, global);
      if (payment.partyId) command_["partyId"] = toStd(*payment.partyId);
      if (payment.invoiceId) command_["invoiceId"] = toStd(*payment.invoiceId);
    } else if (type_ == QLatin1String("return.record")) {
      // The kind of the command decides whose line is returned: a supplier return names a purchase
      // line, any other a sale line.
      const bool supplier = commandKind(command_) == QLatin1String("supplier");
      globalize(command_, "lineId", supplier ? kPurchaseLines : kSaleLines);
    } else if (type_ == QLatin1String("expense.record")) {
      rewriteCalendar(command_, "date", QStringLiteral("payload.date"));
    } else if (type_ == QLatin1String("expense.reverse")) {
      rewriteExpenseIndex();
    } else if (type_ == QLatin1String("preferences.save")) {
      const Json& values = objectMember(command_, "values");
      const Json& logo = member(values, "invoiceLogo");
      // An absent, null or empty logo passes.
      if (!logo.is_null() && logo != "") {
        refuse("invoiceLogoPolicyUnavailable",
               QStringLiteral("Nonempty invoiceLogo remains blocked by server policy."));
      }
      // Called for its refusal: saving needs the version captured for the shop's preferences,
      // though the number itself is not used here.
      expectedVersion(kPreferences, kShopRecordId.toString());
    } else if (type_ == QLatin1String("reminder.status")) {
      // A reminder shares its sale's global id, but both versions are required: globalize demands
      // the sale's, expectedVersion the reminder's.
      expectedVersion(kReminders, globalize(command_, "saleId", kSales));
    } else if (type_ == QLatin1String("stock.adjust")) {
      globalize(command_, "batchId", kBatches);
    }
    // Runs last for every type, on the command as rewritten above.
    bindFixedSlots(type_, command_, binding);
  }

  // Each item carries the batches and quantities its lines were taken from.
  void bindSaleCommand(SlotBinding& binding, const GlobalReference& global) {
    const SaleBinding sale = bindSale(command_, binding, global);
    if (sale.customerId) command_["customerId"] = toStd(*sale.customerId);
    // Written back after bindSale, which has to see the local ids; its items stand in the order of
    // the command's.
    Json& items = command_["items"];
    for (std::size_t i = 0; i < sale.items.size(); ++i) {
      Json allocations = Json::array();
      for (const SaleAllocation& allocation : sale.items[i].allocations) {
        allocations.push_back(Json{{"batchId", toStd(allocation.batchId)}, {"quantity", allocation.quantity}});
      }
      items[i]["allocations"] = std::move(allocations);
      items[i]["medicineId"] = toStd(sale.items[i].medicineId);
    }
  }

  void bindPurchaseCommand(SlotBinding& binding, const GlobalReference& global) {
    // The index goes into the label, so a refused date is reported against its item, as in
    // payload.items[0].
    const auto calendarOfItem = [this](std::size_t i) {
      Json& item = command_["items"][i];
      const QString label = QStringLiteral("payload.items[%1]").arg(i);
      rewriteCalendar(item, "manufacturedAt", label);
      rewriteCalendar(item, "expiresAt", label);
    };
    const std::vector<PurchaseItemBinding> items = bindPurchase(command_, binding, global, calendarOfItem);
    Json& commandItems = command_["items"];
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Where the binding gives no batch or supplier, the item's member is left alone; the
      // medicine is always set.
      if (items[i].batchId) commandItems[i]["batchId"] = toStd(*items[i].batchId);
      commandItems[i]["medicineId"] = toStd(items[i].medicineId);
      if (items[i].supplierId) commandItems[i]["supplierId"] = toStd(*items[i].supplierId);
    }
  }

  // The service numbers expenses by its own acceptance; a reversal can name
  // an expense only by that number.
  void rewriteExpenseIndex() {
    const std::optional<std::int64_t> index = boundedCount(member(command_, "index"));
    if (!index) refuse("invalidCommand", QStringLiteral("Expense index must be nonnegative."));
    const QString expense = QStringLiteral("expense:%1").arg(*index);
    // Local index 4 becomes expense:4, which must have an identity and a version. If the captured
    // expenseIndices map expense:4 to 7, the command goes out with index 7.
    ref(kExpenses, Json(toStd(expense)));
    const Json& indices = member(*context_, "expenseIndices");
    std::optional<std::int64_t> serverIndex;
    if (!indices.is_null()) {
      serverIndex =
          boundedCount(member(object(indices, QStringLiteral("syncContext.expenseIndices")), toStd(expense).c_str()));
    }
    // An absent map, an absent entry and an out-of-range number end alike: the local index is
    // never sent in place of the server's.
    if (!serverIndex) {
      refuse("missingServerExpenseIndex",
             QStringLiteral("No authoritative server expense index for %1; wait for its acceptance.").arg(expense));
    }
    command_["index"] = *serverIndex;
  }

  // A medicine or batch as entered: batch dates as calendar dates and the
  // supplier as a party.
  void draft(const char* name) {
    Json& draft = objectMember(command_, name);
    if (std::string_view(name) == "batch") {
      const QString label = QStringLiteral("payload.batch");
      rewriteCalendar(draft, "manufacturedAt", label);
      rewriteCalendar(draft, "expiresAt", label);
    }
    // The supplier is optional: an absent or null supplierId stays as it is.
    remap(draft, "supplierId", kParties);
  }

  // The command's object member `name` ("payload.<name>" in refusals).
  Json& objectMember(Json& holder, const char* name) {
    // The check comes first because the bracket access on the next line would otherwise add a null
    // member for a missing name.
    object(member(holder, name), QStringLiteral("payload.") + QLatin1String(name));
    return holder[name];
  }

  void rewriteCalendar(Json& holder, const char* name, const QString& label) const {
    const CalendarDate date = calendarDate(member(holder, name));
    if (!date.date) {
      refuse("invalidCalendarDate",
             date.problem == CalendarDateProblem::notADate
                 ? label + QStringLiteral(" must be a calendar date or an ISO-8601 date-time without a numeric "
                                          "time-zone offset.")
                 : label + QStringLiteral(" contains an invalid calendar date or time (supported years: 1900–2200)."));
    }
    holder[name] = toStd(*date.date);
  }

  // Every record an effect names must be known to the service too.
  void checkDependencies(const SlotEffect& effect) const {
    const Json& record = effect.record;
    static const std::array<std::pair<const char*, QStringView>, 6> kReferences{{
        {"medicineId", kMedicines},
        {"batchId", kBatches},
        {"supplierId", kParties},
        {"customerId", kParties},
        {"partyId", kParties},
        {"saleId", kSales},
    }};
    for (const auto& [name, collection] : kReferences) {
      // Only the refusals of ref count here; the record keeps its local ids.
      if (present(record, name)) ref(collection, record.at(name));
    }
    const bool supplierCommand = member(command_, "kind") == "supplier";
    if (present(record, "lineId")) {
      // A line id alone does not tell sale from purchase, so a supplier command or a record of
      // kind purchase decides.
      const bool purchase = supplierCommand || member(record, "kind") == "purchase";
      ref(purchase ? kPurchaseLines : kSaleLines, record.at("lineId"));
    }
    if (present(record, "invoiceId")) {
      // Likewise for the invoice: a payment goes by the kind of its own record, a return by the
      // kind of the command, and a purchase line belongs to a purchase; all else means a sale.
      const bool purchase = effect.collection == kPurchaseLines ||
                            (effect.collection == kPayments && member(record, "kind") == "supplier") ||
                            (effect.collection == kReturns && supplierCommand);
      ref(purchase ? kPurchases : kSales, record.at("invoiceId"));
    }
  }

  // The result is an array of exactly one intent. The command is the rewritten copy, while
  // versions, time and business date are passed on as captured.
  Json intent(const SlotBinding& binding) const {
    Json payload = Json::object();
    payload["contractVersion"] = 2;
    payload["commandType"] = toStd(type_);
    payload["command"] = command_;
    payload["identities"] = binding.identities();
    payload["expectedVersions"] = member(*context_, "expectedVersions");
    payload["occurredAt"] = member(input_, "occurredAt");
    payload["businessDate"] = member(input_, "shopLocalDate");
    Json wireIntent = Json::object();
    wireIntent["type"] = "ledger.commit.v2";
    wireIntent["payload"] = std::move(payload);
    return Json::array({std::move(wireIntent)});
  }

  // The global id of a local record: "shop" for the preferences, the sale's
  // for its reminder, else the registry's UUID (or a derived customer id
  // that is its own global id).
  QString globalId(QStringView collection, const QString& localId) const {
    if (collection == kPreferences) return kShopRecordId.toString();
    // A reminder has no mapping of its own: for sale s1 it takes the id mapped under the sales
    // collection.
    const QStringView mapped = collection == kReminders ? kSales : collection;
    const std::string name = mapped.toString().toStdString();
    const auto mappings = identities_->find(name);
    if (mappings == identities_->end()) {
      refuse("missingIdentity",
             QStringLiteral("No identity mappings for %1 (required by %2).").arg(mapped.toString(), localId));
    }
    object(*mappings, QStringLiteral("syncContext.identities.") + mapped.toString());
    const Json& global = member(*mappings, localId.toStdString().c_str());
    const QString id = global.is_string() ? text(global) : QString();
    // A derived customer id is accepted in place of a UUID only for a party, and only when local
    // and global id are the same.
    const bool derived = mapped == kParties && id == localId && isCanonicalDerivedCustomerId(id);
    if (!isUuid(id) && !derived) {
      refuse("missingIdentity", QStringLiteral("No global UUID mapping for %1/%2.").arg(mapped.toString(), localId));
    }
    return id;
  }

  std::int64_t expectedVersion(QStringView collection, const QString& global) const {
    const QString key = referenceKey(collection, global);
    const auto found = versions_.constFind(key);
    // A missing version is not read as 0, because 0 is itself a valid expected version and sets
    // the flag in readEffects.
    if (found == versions_.cend()) {
      refuse("missingVersion",
             QStringLiteral("Missing expected version for %1/%2 (%3).").arg(collection.toString(), global, key));
    }
    return *found;
  }

  // The global id of a record the command or a record names; it must be
  // known with a version.
  QString ref(QStringView collection, const Json& localId) const {
    const QString local = nonblank(localId, collection.toString() + QStringLiteral(" local identity"));
    const QString global = globalId(collection, local);
    expectedVersion(collection, global);
    return global;
  }

  // Replaces a required member by its global id.
  QString globalize(Json& holder, const char* name, QStringView collection) const {
    // ref refuses an absent or blank member, so the holder is written only with a known id.
    const QString global = ref(collection, member(holder, name));
    holder[name] = toStd(global);
    return global;
  }

  // Replaces a present, non-null member by its global id.
  void remap(Json& holder, const char* name, QStringView collection) const {
    if (present(holder, name)) globalize(holder, name, collection);
  }

  const Json& input_;
  QString type_;
  Json command_;
  // Null until readSyncContext has run; used by the steps after it.
  const Json* context_ = nullptr;
  const Json* identities_ = nullptr;
  QString deviceId_;
  // Looked up by the referenceKey of a collection and a global id.
  QHash<QString, std::int64_t> versions_;
  std::vector<SlotEffect> effects_;
};

}  // namespace

// Each call has a Translation of its own. A SlotRefusal keeps its code and message but leaves as
// the same type that the refusals raised in this translation have.
Json LedgerV2TranslatorImpl::translate(const Json& journalPayload) const {
  try {
    return Translation(journalPayload).run();
  } catch (const SlotRefusal& refusal) {
    throw UnsupportedSyncOperation(refusal.code(), refusal.message());
  }
}

std::shared_ptr<const LedgerV2Translator> ledgerV2Translator() {
  // Built once on first use, which the language makes thread-safe; translate uses no member, so
  // one instance can serve all callers.
  static const std::shared_ptr<const LedgerV2Translator> instance = std::make_shared<const LedgerV2TranslatorImpl>();
  return instance;
}

}  // namespace carvelo
