/*
 * Decides one ledger command by running the engine on a snapshot of the records it touches and
 * turning what changed into versioned wire effects. `decide` goes from command to working set, to
 * the snapshots before and after, to local effects; `bindSlots` then pairs new records with the
 * payload's identities, and `EffectIdentities` carries those global ids, with the expense indexes,
 * into `wireEffectsOf`. Ids and indexes must be registered before the wire effects are built, and
 * serials and indexes are drawn only after the last return of a conflict.
 */
#include "service/ledger/engine_ledger_authority.h"

#include "core/codec/stored_record_lists.h"
#include "core/engine/apply_command.h"
#include "core/engine/medicine_commands.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/command_envelope.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/slot_binding.h"
#include "ledger_wire/wire_records.h"
#include "service/ledger/decision_rules.h"
#include "service/ledger/invoice_serials.h"
#include "service/ledger/working_set.h"
#include "service/ledger/working_snapshot.h"
#include "service/store/ledger_store.h"

#include <map>
#include <utility>

namespace carvelo::service {
namespace {

using WireRecordKey = std::pair<QString, QString>;  // (wire collection, id)

// The global ids of the records a command's effects name: held ones by their stored id, new ones by the slot
// that binds them.
class EffectIdentities : public wire::LocalLedgerView {
 public:
  // Indexes the effects that carry a record by their own collection name and local id; the others
  // are skipped. The snapshots are kept by reference and must outlive this object.
  EffectIdentities(const WorkingSnapshot& working, const DashboardSnapshot& after, const Json& effects)
      : working_(working), after_(after) {
    for (const Json& effect : effects) {
      if (effect.contains("record")) {
        recordsAfter_[{fromStd(effect.at("collection")), fromStd(effect.at("recordId"))}] = effect.at("record");
      }
    }
  }

  // `collection` is the wire name here, since `find` maps its argument with `wireCollectionOf`
  // before it looks in this map.
  void addNew(const QString& collection, const QString& localId, const QString& globalId) {
    created_[{collection, localId}] = globalId;
  }

  // The reference keys of the records the slots name.
  std::vector<std::string> slottedKeys() const {
    std::vector<std::string> keys;
    for (const auto& [record, globalId] : created_) keys.push_back(toStd(wire::referenceKey(record.first, globalId)));
    return keys;
  }

  // Tries the held records first, then the slotted ones, so a record the shop already has keeps
  // its stored id. An empty answer means a new record of a collection that needs a slot and has
  // none registered yet; `bindSlots` relies on that to fall back on its own effects.
  std::optional<QString> find(QStringView collection, const QString& localId) const {
    const QString wireCollection = wire::wireCollectionOf(collection.toString());
    if (const StoredLedgerRecord* held = working_.heldByLocal(wireCollection, localId)) return fromStd(held->recordId);
    if (const auto found = created_.find({wireCollection, localId}); found != created_.end()) return found->second;
    // Records made without a slot keep the id the command gave them: a party its own, the preferences "shop",
    // a reminder its sale's.
    if (wireCollection == wire::kReminders) return find(wire::kSales, localId);
    if (!wire::needsSlot(wireCollection)) return localId;
    return std::nullopt;
  }

  QString globalId(QStringView collection, const QString& localId) const override {
    if (const std::optional<QString> id = find(collection, localId)) return *id;
    throw StateError(QStringLiteral("No global id for ") + collection.toString() + u'/' + localId + u'.');
  }
  void addExpenseIndex(const QString& localId, std::int64_t index) { expenseIndices_[localId] = index; }

  // An index drawn for this command wins; a held expense answers the position it was stored with.
  std::optional<std::int64_t> expenseIndex(const QString& localId) const override {
    if (const auto found = expenseIndices_.find(localId); found != expenseIndices_.end()) return found->second;
    if (const StoredLedgerRecord* held = working_.heldByLocal(wire::kExpenses, localId)) return held->position;
    return std::nullopt;
  }
  // Looks at the state after the command before the working set, so a changed record is seen as
  // the command leaves it. The collection is looked up as given, without `wireCollectionOf`,
  // because the constructor keys `recordsAfter_` by the effects' own names.
  std::optional<Json> storedRecord(QStringView collection, const QString& localId) const override {
    if (const auto found = recordsAfter_.find({collection.toString(), localId}); found != recordsAfter_.end()) {
      return found->second;
    }
    return working_.localRecord(collection, localId);
  }
  std::optional<QString> ledgerMapValue(QStringView kind, const QString& key) const override {
    const BusinessLedger& ledger = after_.ledger();
    if (kind == wire::kSaleCustomers) return ledger.saleCustomers().value(key);
    if (kind == wire::kExpenseLabels) return ledger.expenseLabels().value(key);
    return std::nullopt;
  }
  StringMap settings() const override { return after_.ledger().settings(); }

 private:
  const WorkingSnapshot& working_;
  const DashboardSnapshot& after_;
  std::map<WireRecordKey, QString> created_;
  std::map<WireRecordKey, Json> recordsAfter_;
  std::map<QString, std::int64_t> expenseIndices_;
};

// Binds the engine's new records to the command's slots in order and registers their global ids; a SlotRefusal
// when they do not pair up. Answers the conflict of a projected sale whose allocation is not the engine's.
std::optional<std::string> bindSlots(const QString& type, const Json& command, const Json& payload, bool projected,
                                     const Json& effects, const WorkingSnapshot& working,
                                     EffectIdentities& identities) {
  std::vector<wire::SlotEffect> slotEffects;
  for (const Json& effect : effects) {
    if (!effect.contains("record")) continue;
    const QString local = fromStd(effect.at("collection"));
    const QString collection = wire::wireCollectionOf(local);
    // The supplier test is on the local name, before mapping, so a supplier's effect takes no part
    // in the slots even if its wire collection is a valid one.
    if (!wire::isWireCollection(collection) || local == wire::kSuppliers) continue;
    wire::SlotEffect slotEffect;
    slotEffect.collection = collection;
    slotEffect.id = fromStd(effect.at("recordId"));
    const StoredLedgerRecord* held = working.heldByLocal(collection, slotEffect.id);
    slotEffect.created = held == nullptr;
    // A new record's own id stands in for its global id until its slot names it.
    slotEffect.globalId = held ? fromStd(held->recordId) : slotEffect.id;
    slotEffect.record = effect.at("record");
    slotEffects.push_back(std::move(slotEffect));
  }
  wire::SlotBinding binding(type, slotEffects);
  // Resolves a local id while the slots are still being bound. No slot id is registered yet, so
  // `find` knows only held records and those needing no slot; a new one is looked up among the
  // binding's effects and answers its placeholder.
  const auto global = [&](QStringView collection, const Json& id) -> QString {
    const QString local = id.is_string() ? fromStd(id.get<std::string>()) : QString();
    if (const std::optional<QString> found = identities.find(collection, local)) return *found;
    for (const wire::SlotEffect& effect : binding.effects()) {
      if (effect.collection == collection && effect.id == local) return effect.globalId;
    }
    throw wire::SlotRefusal(QStringLiteral("missingIdentity"), QStringLiteral("Unknown record ") + local + u'.');
  };
  const Json local = wire::localCommandJson(type, command);
  if (type == u"sale.confirm") {
    const wire::SaleBinding drawn = wire::bindSale(local, binding, global);
    if (std::optional<std::string> conflict = projectedSaleConflict(projected, command, drawn)) return conflict;
  } else if (type == u"purchase.confirm") {
    wire::bindPurchase(local, binding, global);
  } else if (type == u"payment.record") {
    wire::bindPayment(local, binding, global);
  } else {
    wire::bindFixedSlots(type, local, binding);
  }
  for (std::size_t i = 0; i < binding.effects().size(); ++i) binding.requireSlotted(i);

  // Puts real ids in place of the placeholders. `binding.identities()` maps a slot to a
  // placeholder and `ids` maps the same slot to the global id: a new batch with local id b7 has b7
  // as its placeholder, and `addNew` then files b7 under the id its slot gives. Held effects are
  // passed over by the `created` test, as they already have their stored id.
  const Json ids = slotIds(binding.identities(), payload.at("identities"), projected, payload);
  for (const auto& [slot, placeholder] : binding.identities().items()) {
    for (const wire::SlotEffect& effect : binding.effects()) {
      if (effect.created && effect.globalId == fromStd(placeholder.get<std::string>())) {
        identities.addNew(effect.collection, effect.id, fromStd(ids.at(slot).get<std::string>()));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

LedgerDecision EngineLedgerAuthority::decide(pg::Connection& c, const CommitContext& context,
                                             const Json& payload) const {
  const QString type = fromStd(payload.at("commandType").get<std::string>());
  const Json& command = payload.at("command");
  // Dates of the form YYYY-MM-DD sort as text in date order: with an accepted date of 2026-07-15,
  // 2026-07-16 is refused while the same day or an earlier one goes on.
  if (payload.at("businessDate").get<std::string>() > context.acceptedBusinessDate) {
    return LedgerDecision::conflict("futureBusinessDate");
  }
  const std::optional<BusinessCommand> localCommand = wire::localCommandOf(type, command);
  if (!localCommand) return LedgerDecision::conflict("invalidCommand");

  LedgerStore store(c);
  const std::vector<StoredLedgerRecord> records = loadWorkingSet(store, context.shopId, payload);
  const WorkingSnapshot working(records, fromStd(context.acceptedBusinessDate));
  SnapshotPtr after;
  try {
    after = applyCommand(working.snapshot(), *localCommand);
    // The shop's stock bound counts the batches outside the set too, as on a device that holds them all.
    if (type == u"medicine.register" || type == u"medicine.edit" || type == u"batch.register") {
      // The batches of the working set are already part of `after`, so their ids are passed to be
      // left out of the shop's other units; otherwise they would count twice.
      std::vector<std::string> held;
      for (const StoredLedgerRecord& record : records) {
        if (record.collection == "batches") held.push_back(record.recordId);
      }
      checkSessionStock(*after, store.unitsOfOtherBatches(context.shopId, held));
    }
  } catch (const FieldValidationException& refusal) {
    // A field refusal keeps a code made from its cause; other Carvelo errors of the engine become
    // invalidCommand.
    return LedgerDecision::conflict(engineRefusalCode(refusal.cause()));
  } catch (const CarveloError&) {
    return LedgerDecision::conflict("invalidCommand");
  }

  const Json effects = changedRecordEffects(*working.snapshot(), *after);
  // `working` and `after` must stay alive as long as `identities`, which refers to both.
  EffectIdentities identities(working, *after, effects);
  try {
    if (std::optional<std::string> conflict =
            bindSlots(type, command, payload, devicesProject(toStd(type), context.offlineActions), effects, working,
                      identities)) {
      return LedgerDecision::conflict(std::move(*conflict));
    }
  } catch (const wire::SlotRefusal&) {
    return LedgerDecision::conflict("slotMismatch");
  } catch (const CarveloError&) {
    // A command member the slot rules read but the engine did not.
    return LedgerDecision::conflict("invalidCommand");
  }
  // A slot must name a record the shop does not hold yet.
  if (!store.versions(context.shopId, identities.slottedKeys()).empty())
    return LedgerDecision::conflict("slotMismatch");

  // A new expense takes the shop's next index.
  for (const Json& effect : effects) {
    // Done before `wireEffectsOf`, which is handed `identities` and can ask it for the index. A
    // held expense draws nothing and keeps its position.
    const QString id = fromStd(effect.at("recordId"));
    if (effect.at("collection") == "expenses" && !working.heldByLocal(wire::kExpenses, id)) {
      identities.addExpenseIndex(id, store.drawPosition(context.shopId, "expenses"));
    }
  }

  std::map<WireRecordKey, std::int64_t> versions;
  for (const StoredLedgerRecord& record : records) {
    versions[{fromStd(record.collection), fromStd(record.recordId)}] = record.version;
  }
  LedgerDecision decision;
  decision.effects = wire::wireEffectsOf(effects, identities);
  for (wire::LedgerEffect& effect : decision.effects) {
    const auto held = versions.find({effect.collection, effect.recordId});
    // A record held at version 3 leaves at 4, one not in the working set at 1.
    effect.version = held == versions.end() ? 1 : held->second + 1;
    // Only a sale that is new takes a serial; a change to a held sale must not draw another, or
    // the sale would get a second number and the shop's count would move on.
    if (effect.collection == wire::kSales && held == versions.end()) {
      const IssuedInvoice issued = drawInvoiceSerial(c, context.shopId, context.acceptedBusinessDate, fiscalYearStart_);
      effect.record["invoiceNumber"] = issued.number;
      effect.record["invoiceSerial"] = issued.serial;
      effect.record["fiscalYear"] = issued.fiscalYear;
    }
  }
  return decision;
}

}  // namespace carvelo::service
