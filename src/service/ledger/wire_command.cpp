/*
 * Turns a wire command's JSON into the typed command, and separately into JSON with local ids.
 * localCommandOf tries sale, purchase and stock adjustment by type, then ledgerCommand, then
 * medicineCommand, where an empty result means the type belongs to another group. Malformed input
 * is signalled by a throw, which localCommandOf alone turns into an empty result. Medicine and
 * batch ids and a sale's customer id are converted, while supplier, party, line and payment
 * invoice ids pass as they came. Both public functions must convert the same ids, or their readers
 * would see different records.
 */
#include "service/ledger/wire_command.h"

#include "core/records/ledger_records.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/incoming_local_id.h"
#include "ledger_wire/ledger_day.h"

namespace carvelo::service {
namespace {

// The id must be a JSON string: get throws on null or a number. localCommandOf catches that, but
// localCommandJson lets it reach its caller.
QString localId(QStringView collection, const Json& globalId) {
  return wire::incomingLocalId(collection, fromStd(globalId.get<std::string>()));
}

// Absent and null both give nullopt, so the caller picks the default; a value of another kind,
// such as text, throws instead of counting as absent.
std::optional<std::int64_t> optionalInteger(const Json& command, const char* name) {
  const auto found = command.find(name);
  if (found == command.end() || found->is_null()) return std::nullopt;
  return found->get<std::int64_t>();
}

CreateSaleCommand saleCommand(const Json& command) {
  CreateSaleCommand sale;
  sale.idempotencyKey = json_read::string(command, "idempotencyKey");
  sale.invoice = json_read::string(command, "invoice");
  sale.customer = json_read::string(command, "customer");
  // A sale without a customer leaves customerId unset, so there is no id to convert.
  if (const auto customer = json_read::nullableString(command, "customerId")) {
    sale.customerId = wire::incomingLocalId(wire::kParties, *customer);
  }
  for (const Json& item : json_read::member(command, "items")) {
    sale.items.append({localId(wire::kMedicines, json_read::member(item, "medicineId")),
                       json_read::integer(item, "quantity"), json_read::integer(item, "unitPriceMinor")});
  }
  // A missing paid amount or discount counts as 0, but the basis points stay optional, so a
  // discount rate that was not given remains distinct from a rate of 0.
  sale.paidMinor = optionalInteger(command, "paidMinor").value_or(0);
  sale.discountMinor = optionalInteger(command, "discountMinor").value_or(0);
  sale.discountBasisPoints = optionalInteger(command, "discountBasisPoints");
  // Absent or null details leave the field as the command was built, while an empty object sets an
  // empty map. Every value must be text, since a number here throws and so rejects the whole sale.
  if (const auto details = command.find("invoiceDetails"); details != command.end() && !details->is_null()) {
    StringMap map;
    for (const auto& [key, value] : details->items()) map.insert(fromStd(key), fromStd(value.get<std::string>()));
    sale.invoiceDetails = map;
  }
  return sale;
}

CreatePurchaseCommand purchaseCommand(const Json& command) {
  CreatePurchaseCommand purchase;
  purchase.idempotencyKey = json_read::string(command, "idempotencyKey");
  purchase.invoice = json_read::string(command, "invoice");
  purchase.paidMinor = optionalInteger(command, "paidMinor").value_or(0);
  for (const Json& item : json_read::member(command, "items")) {
    PurchaseItem bought;
    bought.medicineId = localId(wire::kMedicines, json_read::member(item, "medicineId"));
    // An item may come without a batch id; only one that is given is turned into a local id.
    if (const auto batch = json_read::nullableString(item, "batchId")) {
      bought.batchId = wire::incomingLocalId(wire::kBatches, *batch);
    }
    bought.batchNumber = json_read::string(item, "batchNumber");
    bought.manufacturedAt = wire::ledgerDay(json_read::member(item, "manufacturedAt"));
    bought.expiresAt = wire::ledgerDay(json_read::member(item, "expiresAt"));
    bought.supplierId = json_read::nullableString(item, "supplierId");
    bought.quantity = json_read::integer(item, "quantity");
    bought.unitPriceMinor = json_read::integer(item, "unitPriceMinor");
    // Only absence is handled here. A member that is present but null still goes to
    // MedicinePrice::fromJson, unlike the null handling of optionalInteger.
    if (const auto price = item.find("originalPrice"); price != item.end()) {
      bought.originalPrice = MedicinePrice::fromJson(*price);
    }
    purchase.items.append(std::move(bought));
  }
  return purchase;
}

// Every member is required, so there are no defaults: a missing reason or approval must not pass
// as an empty or false one.
AdjustStockCommand adjustCommand(const Json& command) {
  AdjustStockCommand adjust;
  adjust.idempotencyKey = json_read::string(command, "idempotencyKey");
  adjust.batchId = localId(wire::kBatches, json_read::member(command, "batchId"));
  adjust.quantityChange = json_read::integer(command, "quantityChange");
  adjust.reason = json_read::string(command, "reason");
  adjust.demoApproved = json_read::boolean(command, "demoApproved");
  return adjust;
}

// A member that may be absent or null.
std::optional<QString> optionalText(const Json& command, const char* name) {
  const auto found = command.find(name);
  if (found == command.end() || found->is_null()) return std::nullopt;
  return fromStd(found->get<std::string>());
}

// An unknown kind throws rather than falling back to customer or supplier, because the kind
// decides whose balance or line the command is about.
PartyKind kindOf(const Json& command) {
  const std::optional<PartyKind> kind = partyKindFromName(json_read::string(command, "kind"));
  if (!kind) throw FormatError(QStringLiteral("Unknown party kind."));
  return *kind;
}

// Returns nullopt only for a type outside this list; a listed type with bad members throws. The
// braces below fill fields by position, so their order matters: in ProcessReturn, swapping lineId
// and reason would still compile, as both are read as strings.
std::optional<LedgerCommand> ledgerCommand(const QString& type, const Json& command) {
  // Only the ledger commands carry a "key".
  const auto key = [&command] { return json_read::string(command, "key"); };
  if (type == u"party.save") return SaveParty{key(), Party::fromJson(json_read::member(command, "party"))};
  if (type == u"reminder.status") {
    return SetReminderStatus{key(), json_read::string(command, "saleId"), json_read::string(command, "status")};
  }
  if (type == u"preferences.save") {
    StringMap values;
    for (const auto& [name, value] : json_read::member(command, "values").items()) {
      values.insert(fromStd(name), fromStd(value.get<std::string>()));
    }
    return SavePreferences{key(), values};
  }
  if (type == u"expense.record") {
    return RecordOperatingExpense{key(), json_read::string(command, "category"),
                                  json_read::string(command, "description"), json_read::integer(command, "amountMinor"),
                                  wire::ledgerDay(json_read::member(command, "date"))};
  }
  // The index is the expense's place in the shop's list, the same number that loadReversalNeeds
  // looks up and that WorkingSnapshot keeps by padding its expense list.
  if (type == u"expense.reverse") {
    return ReverseOperatingExpense{key(), json_read::integer(command, "index"), json_read::string(command, "reason")};
  }
  // Party and invoice are each optional here, and neither is checked against the other;
  // loadPaymentNeeds lets a named invoice take precedence when it picks the records to lock.
  if (type == u"payment.record") {
    return RecordPayment{key(), optionalText(command, "partyId"), optionalText(command, "invoiceId"), kindOf(command),
                         json_read::integer(command, "amountMinor")};
  }
  if (type == u"return.record") {
    return ProcessReturn{
        key(),           json_read::string(command, "lineId"),    json_read::string(command, "reason"),
        kindOf(command), json_read::integer(command, "quantity"), json_read::boolean(command, "restock")};
  }
  return std::nullopt;
}

// A draft that lacks the member has no price; a present one, null included, is left to
// MedicinePrice::fromJson to interpret.
std::optional<MedicinePrice> price(const Json& draft, const char* name) {
  const auto found = draft.find(name);
  return found == draft.end() ? std::nullopt : MedicinePrice::fromJson(*found);
}

// The MRP may be missing, but the selling price and the low stock threshold are required, so a
// draft without them throws instead of registering zeros. Shared by register and edit, so an edit
// carries the full draft, not just the changed members.
MedicineDraft medicineDraft(const Json& draft) {
  MedicineDraft medicine;
  medicine.name = json_read::string(draft, "name");
  medicine.generic = json_read::string(draft, "generic");
  medicine.manufacturer = json_read::string(draft, "manufacturer");
  medicine.category = json_read::string(draft, "category");
  medicine.mrpMinor = optionalInteger(draft, "mrpMinor");
  medicine.mrpPrice = price(draft, "mrpPrice");
  medicine.currentSellingPriceMinor = json_read::integer(draft, "currentSellingPriceMinor");
  medicine.sellingPrice = price(draft, "sellingPrice");
  medicine.lowStockThreshold = json_read::integer(draft, "lowStockThreshold");
  medicine.supplierId = optionalText(draft, "supplierId");
  medicine.notes = json_read::string(draft, "notes");
  return medicine;
}

// Used both for the first batch of a new medicine and for a batch added later. The purchase rate
// may be missing, the dates and quantity may not.
BatchDraft batchDraft(const Json& draft) {
  BatchDraft batch;
  batch.batchNumber = json_read::string(draft, "batchNumber");
  batch.manufacturedAt = wire::ledgerDay(json_read::member(draft, "manufacturedAt"));
  batch.expiresAt = wire::ledgerDay(json_read::member(draft, "expiresAt"));
  batch.initialQuantity = json_read::integer(draft, "initialQuantity");
  batch.purchaseRateMinor = optionalInteger(draft, "purchaseRateMinor");
  batch.purchasePrice = price(draft, "purchasePrice");
  batch.supplierId = optionalText(draft, "supplierId");
  return batch;
}

// Last in the chain, so nullopt from here becomes the answer of localCommandOf for a type nobody
// recognises.
std::optional<BusinessCommand> medicineCommand(const QString& type, const Json& command) {
  if (type == u"medicine.register") {
    return RegisterMedicineCommand{medicineDraft(json_read::member(command, "medicine")),
                                   batchDraft(json_read::member(command, "batch"))};
  }
  if (type == u"medicine.edit") {
    return EditMedicineCommand{localId(wire::kMedicines, json_read::member(command, "medicineId")),
                               medicineDraft(json_read::member(command, "medicine"))};
  }
  if (type == u"batch.register") {
    return AddBatchCommand{localId(wire::kMedicines, json_read::member(command, "medicineId")),
                           batchDraft(json_read::member(command, "batch"))};
  }
  return std::nullopt;
}

}  // namespace

// The parsers throw freely because both exception families end here. The caller cannot tell an
// unknown type from a malformed command: both give nullopt.
std::optional<BusinessCommand> localCommandOf(const QString& commandType, const Json& command) {
  try {
    if (commandType == u"sale.confirm") return saleCommand(command);
    if (commandType == u"purchase.confirm") return purchaseCommand(command);
    if (commandType == u"stock.adjust") return adjustCommand(command);
    if (std::optional<LedgerCommand> ledger = ledgerCommand(commandType, command)) return *ledger;
    return medicineCommand(commandType, command);
  } catch (const CarveloError&) {
  } catch (const Json::exception&) {
  }
  return std::nullopt;
}

// Works on a copy and has no catch of its own, so a sale without items throws out of it. Members
// it does not convert keep their wire values.
Json localCommandJson(const QString& commandType, const Json& command) {
  Json local = command;
  if (commandType == u"sale.confirm") {
    if (local.contains("customerId") && local.at("customerId").is_string()) {
      local["customerId"] = toStd(localId(wire::kParties, local.at("customerId")));
    }
    for (Json& item : local.at("items")) item["medicineId"] = toStd(localId(wire::kMedicines, item.at("medicineId")));
  } else if (commandType == u"purchase.confirm") {
    for (Json& item : local.at("items")) {
      item["medicineId"] = toStd(localId(wire::kMedicines, item.at("medicineId")));
      if (item.contains("batchId") && item.at("batchId").is_string()) {
        item["batchId"] = toStd(localId(wire::kBatches, item.at("batchId")));
      }
    }
  } else if (commandType == u"stock.adjust") {
    // The remaining types need only a top-level medicineId, which medicine.edit and batch.register
    // carry; commands without one come back unchanged.
    local["batchId"] = toStd(localId(wire::kBatches, local.at("batchId")));
  } else if (local.contains("medicineId") && local.at("medicineId").is_string()) {
    local["medicineId"] = toStd(localId(wire::kMedicines, local.at("medicineId")));
  }
  return local;
}

}  // namespace carvelo::service
