/*
 * Turns the local effects of one operation into wire effects. The effect list is parsed and
 * indexed first, so that building one record can look up others written by the same operation
 * before falling back to the stored ledger. Each effect is then visited in order, merged with
 * others that make the same wire record, and built member by member from the schema of its
 * collection. Settings and reminder statuses are assembled by hand instead. Global ids and expense
 * indexes come from the view, which must already know them.
 */
#include "ledger_wire/wire_records.h"

#include "core/records/business_ledger.h"
#include "core/support/errors.h"
#include "core/support/json_members.h"
#include "core/support/medicine_text.h"
#include "core/support/wide_int.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/derived_customer_id.h"
#include "ledger_wire/ledger_day.h"
#include "ledger_wire/normalization.h"
#include "ledger_wire/record_references.h"
#include "ledger_wire/record_schema.h"

#include <QHash>
#include <QSet>

#include <cstring>

namespace carvelo::wire {
namespace {

// Anything that is not a string reads as empty text, so a missing or null member leads to a lookup
// under an empty id rather than an exception.
QString wireText(const Json& value) { return value.is_string() ? fromStd(value.get<std::string>()) : QString(); }

struct LocalEffect {
  QString collection;
  QString recordId;
  Json content;  // the record, or the ledger-map value
};

// An operation's local effects, with the ledger-map entries by key.
class OperationEffects {
 public:
  // Keeps a reference to the view, which must outlive this object. One malformed element refuses
  // the whole list.
  OperationEffects(const Json& list, const LocalLedgerView& view) : view_(view) {
    if (!list.is_array()) throw FormatError(QStringLiteral("Local record effects must be a list."));
    for (const Json& element : list) {
      // Answers a pointer so that an absent member differs from one that is present but null:
      // "value": null is accepted, a missing "value" is not.
      const auto member = [&element](const char* name) -> const Json* {
        if (!element.is_object()) return nullptr;
        const auto found = element.find(name);
        return found == element.end() ? nullptr : &*found;
      };
      const Json* collection = member("collection");
      const Json* recordId = member("recordId");
      const Json* record = member("record");
      const Json* value = member("value");
      // A "record" must be an object and wins over a "value" beside it; without a "record", a
      // "value" of any JSON type will do.
      if (!collection || !collection->is_string() || !recordId || !recordId->is_string() ||
          (record ? !record->is_object() : !value)) {
        throw FormatError(QStringLiteral("Invalid local record effect."));
      }
      LocalEffect effect{wireText(*collection), wireText(*recordId), record ? *record : *value};
      // Takes the position before the push below. Inserting an existing key replaces its position,
      // so a lookup finds the last of several effects on one record, while the list keeps them
      // all.
      index_.insert(effect.collection + u'\n' + effect.recordId, effects_.size());
      effects_.push_back(std::move(effect));
    }
  }

  const std::vector<LocalEffect>& effects() const { return effects_; }

  // The pointer leads into the effect list, which does not change after construction, so it stays
  // valid as long as this object does.
  const LocalEffect* find(QStringView collection, const QString& id) const {
    const auto found = index_.constFind(collection.toString() + u'\n' + id);
    return found == index_.constEnd() ? nullptr : &effects_[*found];
  }

  // The operation's record of a collection, else the stored one.
  std::optional<Json> record(QStringView collection, const QString& id) const {
    if (const LocalEffect* effect = find(collection, id)) return effect->content;
    return view_.storedRecord(collection, id);
  }

  // The operation's ledger-map entry, else the stored one.
  std::optional<QString> mapValue(QStringView kind, const QString& key) const {
    // An entry of the operation hides the stored one even when its content is not text; the answer
    // is then an empty string, not nothing.
    if (const LocalEffect* effect = find(kind, key)) return wireText(effect->content);
    return view_.ledgerMapValue(kind, key);
  }

  const LocalLedgerView& view() const { return view_; }

 private:
  const LocalLedgerView& view_;
  std::vector<LocalEffect> effects_;
  QHash<QString, std::size_t> index_;
};

// Builds one wire record from one local record. It holds references to the operation and the local
// record, so both must outlive it.
class WireRecordBuilder {
 public:
  WireRecordBuilder(const OperationEffects& operation, const QString& collection, const QString& localId,
                    const Json& local)
      : operation_(operation), collection_(collection), localId_(localId), local_(local) {}

  Json build() const {
    // The schema is dereferenced unchecked: the collection must be one that has a schema.
    const RecordSchema& schema = *recordSchemaOf(collection_);
    Json wire = Json::object();
    for (const SchemaMember& member : schema.members) {
      // No value leaves the member out of the record, whereas a JSON null is a value and is
      // written.
      if (auto value = valueOf(member)) wire[toStd(member.name)] = std::move(*value);
    }
    for (const QString& optional : schema.optional) {
      // Optional members are copied as they stand, without id or date translation.
      if (local_.contains(toStd(optional))) wire[toStd(optional)] = local_.at(toStd(optional));
    }
    return wire;
  }

 private:
  const LocalLedgerView& view() const { return operation_.view(); }

  QString global(QStringView collection, const QString& localId) const {
    // A canonical derived customer id already serves as the global id, so the view, which may hold
    // no entry for it, is not asked.
    if (collection == kParties && isCanonicalDerivedCustomerId(localId)) return localId;
    return view().globalId(collection, localId);
  }

  Json globalOrNull(QStringView collection, const Json& localId) const {
    return localId.is_string() ? Json(toStd(global(collection, wireText(localId)))) : Json();
  }

  std::optional<Json> localMember(const QString& name) const {
    const auto found = local_.find(toStd(name));
    if (found == local_.end()) return std::nullopt;
    return *found;
  }

  // The order matters: values special to the collection come first and override a local member of
  // the same name. Ids and search keys are computed next, and only then is the local member used,
  // translated if it is a reference or a day.
  std::optional<Json> valueOf(const SchemaMember& member) const {
    if (auto special = collectionValue(member.name)) return special;
    if (member.name == u"id") return toStd(global(collection_, localId_));
    if (member.name == u"nameKey") return toStd(wireSearchKey(wireText(local_.value("name", Json()))));
    if (member.name == u"numberKey") return toStd(wireSearchKey(wireText(local_.value("batchNumber", Json()))));
    if (member.name == u"invoiceKey") return toStd(wireSearchKey(wireText(local_.value("invoice", Json()))));
    const auto value = localMember(member.name);
    if (!value) return std::nullopt;
    const std::string name = toStd(member.name);
    for (const char* reference : referenceMembers()) {
      // The collection a reference points to can depend on the record itself, so the local record
      // is passed along.
      if (name == reference) return globalOrNull(referencedCollection(collection_, reference, local_), *value);
    }
    if (member.type == FieldType::day && value->is_string()) {
      // Text that cannot be read as a calendar day falls through and is passed on unchanged.
      if (const auto day = calendarDayOf(wireText(*value))) return toStd(*day);
    }
    return value;
  }

  // Members the local form keeps elsewhere or not at all.
  std::optional<Json> collectionValue(const QString& name) const {
    if (collection_ == kSales && name == u"customerId") return saleCustomerId();
    if (collection_ == kPurchases) {
      if (name == u"paidMinor") return purchasePaid();
      if (name == u"discountMinor") return 0;
      if (name == u"customer" || name == u"customerId") return Json();
    }
    const bool line = collection_ == kSaleLines || collection_ == kPurchaseLines;
    if ((line || collection_ == kReturns) && name == u"supplierId") {
      // Only a supplier return names a supplier; any other kind gets null without looking up its
      // batch.
      if (collection_ == kReturns && local_.value("kind", Json()) != "supplier") return Json();
      return batchSupplier();
    }
    // When the total cannot be computed, the caller falls back to a "totalMinor" in the local
    // record, if there is one.
    if (line && name == u"totalMinor") return lineTotal();
    if (collection_ == kExpenses) {
      if (name == u"index") return serviceExpenseIndex(localId_);
      if (name == u"category" || name == u"description") return labelPart(name == u"category");
    }
    if (collection_ == kReversals && (name == u"expenseId" || name == u"expenseIndex")) {
      // The local "expenseIndex" is a position in the local expense table. It is turned into the
      // expense's local id first, because both the global id and the service's own index are
      // looked up by that id.
      const auto position = int64Of(local_.value("expenseIndex", Json()));
      if (!position) return std::nullopt;
      const QString expense = positionalLocalId(*positionalTableOf(kExpenses), *position);
      return name == u"expenseId" ? Json(toStd(global(kExpenses, expense))) : Json(serviceExpenseIndex(expense));
    }
    return std::nullopt;
  }

  Json saleCustomerId() const {
    if (const auto customer = operation_.mapValue(kSaleCustomers, localId_)) {
      return toStd(global(kParties, *customer));
    }
    // Without a map entry the id is derived from the customer name, and null is written unless the
    // result has the canonical derived form.
    const QString derived = legacyCustomerId(wireText(local_.value("customer", Json())));
    return isCanonicalDerivedCustomerId(derived) ? Json(toStd(derived)) : Json();
  }

  Json purchasePaid() const {
    // Sums the supplier payments among the operation's own effects whose "invoiceId" is this
    // purchase's local id: payments of 300 and 200 give 500, none gives 0. The wide sum is clamped
    // to 64 bits only at the end.
    Int128 paid = 0;
    for (const LocalEffect& effect : operation_.effects()) {
      const Json& payment = effect.content;
      if (effect.collection != kPayments || !payment.is_object() || payment.value("kind", Json()) != "supplier" ||
          payment.value("invoiceId", Json()) != toStd(localId_)) {
        continue;
      }
      paid += int64Of(payment.value("amountMinor", Json())).value_or(0);
    }
    return saturateToInt64(paid);
  }

  Json batchSupplier() const {
    // The batch may be created by this same operation, so its effects are searched before the
    // store. No batch, or one without a supplier id, gives null.
    const auto batch = operation_.record(kBatches, wireText(local_.value("batchId", Json())));
    return batch ? globalOrNull(kParties, batch->value("supplierId", Json())) : Json();
  }

  std::optional<Json> lineTotal() const {
    const auto quantity = int64Of(local_.value("quantity", Json()));
    const auto price = int64Of(local_.value("unitPriceMinor", Json()));
    const auto discount = int64Of(local_.value("discountMinor", Json()));
    if (!quantity || !price || !discount) return std::nullopt;
    // Multiplies in 128 bits so the product cannot overflow before the discount comes off: 3 at
    // 250 less 50 gives 700. A result outside 64 bits is clamped.
    return saturateToInt64(Int128(*quantity) * *price - *discount);
  }

  std::int64_t serviceExpenseIndex(const QString& expenseLocalId) const {
    // An expense needs its service index before its record, or a reversal of it, can be built.
    const auto index = view().expenseIndex(expenseLocalId);
    if (!index) throw StateError(QStringLiteral("No service expense index for ") + expenseLocalId + u'.');
    return *index;
  }

  // The label is "<category> · <description>"; its first separator splits
  // it, which gives the same label back whatever the category holds.
  Json labelPart(bool category) const {
    // The label is filed under the part after the last colon: "expense:7" looks up "7".
    const QString position = localId_.mid(localId_.lastIndexOf(u':') + 1);
    const QString label = operation_.mapValue(kExpenseLabels, position).value_or(QString());
    // A label of two empty parts is the bare separator, which keeps this split in step with the
    // code that joins labels.
    const QString separator = expenseLabel({}, {});
    const qsizetype at = label.indexOf(separator);
    // A label without a separator is all category, with an empty description.
    if (at < 0) return toStd(category ? label : QString());
    return toStd(category ? label.left(at) : label.mid(at + separator.size()));
  }

  const OperationEffects& operation_;
  const QString collection_;
  const QString localId_;
  const Json& local_;
};

LedgerEffect effectOf(const QString& collection, Json record) {
  // Copies the id out before the record is moved into the effect.
  const QString id = wireText(record.at("id"));
  return {collection, id, 0, std::move(record)};
}

Json preferencesRecord(const OperationEffects& operation) {
  // Starts from the stored settings and inserts the operation's own in effect order, since the
  // single wire record carries them all.
  StringMap settings = operation.view().settings();
  for (const LocalEffect& effect : operation.effects()) {
    if (effect.collection == kSettings) settings.insert(effect.recordId, wireText(effect.content));
  }
  Json record = Json::object();
  record["id"] = toStd(kShopRecordId.toString());
  record["values"] = objectOf(settings);
  return record;
}

Json reminderRecord(const OperationEffects& operation, const LocalEffect& effect) {
  // The local reminder entry is keyed by its sale, so the reminder takes the sale's global id as
  // its own.
  const std::string sale = toStd(operation.view().globalId(kSales, effect.recordId));
  Json record = Json::object();
  record["id"] = sale;
  record["saleId"] = sale;
  record["status"] = effect.content;
  return record;
}

// The party of a supplier entry: the stored party, else one made of the
// entry's name.
Json supplierParty(const OperationEffects& operation, const LocalEffect& effect) {
  // A stored party is used whole, so its other members survive; the name in the supplier entry
  // then has no effect.
  if (auto party = operation.view().storedRecord(kParties, effect.recordId)) return *party;
  Json party = Json::object();
  party["id"] = toStd(effect.recordId);
  party["name"] = effect.content.value("name", Json(""));
  party["kind"] = "supplier";
  party["phone"] = "";
  party["address"] = "";
  return party;
}

}  // namespace

QString wireSearchKey(const QString& text) { return medicineSearchKey(text); }

std::vector<LedgerEffect> wireEffectsOf(const Json& recordEffects, const LocalLedgerView& view) {
  const OperationEffects operation(recordEffects, view);
  std::vector<LedgerEffect> wire;
  // One wire effect per wire record, where the first local effect of it
  // stood; a repeated local effect counts with its last content.
  QSet<QString> done;
  for (const LocalEffect& effect : operation.effects()) {
    const QString& collection = effect.collection;
    // Skipped entries make no wire effect of their own but can still be read through the
    // operation's map lookups.
    if (isOffContractLedgerMap(collection)) continue;
    const QString wireCollection = wireCollectionOf(collection);
    // All settings share one record key, so the first settings entry emits the preferences record
    // and later ones are dropped as done.
    const QString recordKey = collection == kSettings ? kShopRecordId.toString() : effect.recordId;
    if (done.contains(wireCollection + u'\n' + recordKey)) continue;
    done.insert(wireCollection + u'\n' + recordKey);
    // The position in the output comes from the first effect, the content from the last one with
    // the same collection and id.
    const LocalEffect& latest = *operation.find(collection, effect.recordId);
    if (collection == kSettings) {
      wire.push_back(effectOf(wireCollection, preferencesRecord(operation)));
    } else if (collection == kReminderStatuses) {
      wire.push_back(effectOf(wireCollection, reminderRecord(operation, latest)));
    } else if (collection == kSuppliers || collection == kParties) {
      // A party among the effects wins over a supplier entry with the same id, whichever of the
      // two comes first.
      const LocalEffect* party = operation.find(kParties, effect.recordId);
      const Json local = party ? party->content : supplierParty(operation, latest);
      wire.push_back(
          effectOf(wireCollection, WireRecordBuilder(operation, wireCollection, effect.recordId, local).build()));
    } else if (recordSchemaOf(collection) != nullptr && latest.content.is_object()) {
      wire.push_back(
          effectOf(collection, WireRecordBuilder(operation, collection, effect.recordId, latest.content).build()));
    } else {
      throw FormatError(QStringLiteral("Unknown ledger effect collection."));
    }
  }
  return wire;
}

}  // namespace carvelo::wire
