#include "ledger_wire/command_envelope.h"

#include "core/records/ledger_records.h"
#include "core/support/errors.h"
#include "core/support/json_members.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/incoming_local_id.h"
#include "ledger_wire/ledger_day.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdint>

namespace carvelo::wire {
namespace {

// Writing: the envelope of a command as the device journals it.

Json envelope(const char* type, Json payload) {
  Json json = Json::object();
  json["contractVersion"] = 1;
  json["type"] = type;
  json["payload"] = std::move(payload);
  return json;
}

Json medicineDraftJson(const MedicineDraft& draft) {
  Json json = Json::object();
  json["name"] = toStd(draft.name);
  json["generic"] = toStd(draft.generic);
  json["manufacturer"] = toStd(draft.manufacturer);
  json["category"] = toStd(draft.category);
  json["mrpMinor"] = integerOrNull(draft.mrpMinor);
  if (draft.mrpPrice) json["mrpPrice"] = draft.mrpPrice->toJson();
  json["currentSellingPriceMinor"] = draft.currentSellingPriceMinor;
  if (draft.sellingPrice) json["sellingPrice"] = draft.sellingPrice->toJson();
  json["lowStockThreshold"] = draft.lowStockThreshold;
  json["supplierId"] = textOrNull(draft.supplierId);
  json["notes"] = toStd(draft.notes);
  return json;
}

Json batchDraftJson(const BatchDraft& draft) {
  Json json = Json::object();
  json["batchNumber"] = toStd(draft.batchNumber);
  json["manufacturedAt"] = dateJson(draft.manufacturedAt);
  json["expiresAt"] = dateJson(draft.expiresAt);
  json["initialQuantity"] = draft.initialQuantity;
  json["purchaseRateMinor"] = integerOrNull(draft.purchaseRateMinor);
  if (draft.purchasePrice) json["purchasePrice"] = draft.purchasePrice->toJson();
  json["supplierId"] = textOrNull(draft.supplierId);
  return json;
}

Json encode(const CreateSaleCommand& c) {
  Json payload = Json::object();
  payload["idempotencyKey"] = toStd(c.idempotencyKey);
  payload["invoice"] = toStd(c.invoice);
  payload["customer"] = toStd(c.customer);
  payload["customerId"] = textOrNull(c.customerId);
  payload["paidMinor"] = c.paidMinor;
  payload["discountMinor"] = c.discountMinor;
  if (c.discountBasisPoints) payload["discountBasisPoints"] = *c.discountBasisPoints;
  if (c.invoiceDetails) payload["invoiceDetails"] = objectOf(*c.invoiceDetails);
  Json items = Json::array();
  for (const SaleItem& item : c.items) {
    Json json = Json::object();
    json["medicineId"] = toStd(item.medicineId);
    json["quantity"] = item.quantity;
    json["unitPriceMinor"] = item.unitPriceMinor;
    items.push_back(std::move(json));
  }
  payload["items"] = std::move(items);
  return envelope("sale.confirm", std::move(payload));
}

Json encode(const CreatePurchaseCommand& c) {
  Json payload = Json::object();
  payload["idempotencyKey"] = toStd(c.idempotencyKey);
  payload["invoice"] = toStd(c.invoice);
  payload["paidMinor"] = c.paidMinor;
  Json items = Json::array();
  for (const PurchaseItem& item : c.items) {
    Json json = Json::object();
    json["medicineId"] = toStd(item.medicineId);
    json["batchId"] = textOrNull(item.batchId);
    json["batchNumber"] = toStd(item.batchNumber);
    json["manufacturedAt"] = dateJson(item.manufacturedAt);
    json["expiresAt"] = dateJson(item.expiresAt);
    json["supplierId"] = textOrNull(item.supplierId);
    json["quantity"] = item.quantity;
    json["unitPriceMinor"] = item.unitPriceMinor;
    if (item.originalPrice) json["originalPrice"] = item.originalPrice->toJson();
    items.push_back(std::move(json));
  }
  payload["items"] = std::move(items);
  return envelope("purchase.confirm", std::move(payload));
}

Json encode(const AdjustStockCommand& c) {
  Json payload = Json::object();
  payload["idempotencyKey"] = toStd(c.idempotencyKey);
  payload["batchId"] = toStd(c.batchId);
  payload["quantityChange"] = c.quantityChange;
  payload["reason"] = toStd(c.reason);
  payload["demoApproved"] = c.demoApproved;
  return envelope("stock.adjust", std::move(payload));
}

Json encode(const RegisterMedicineCommand& c) {
  Json payload = Json::object();
  payload["medicine"] = medicineDraftJson(c.medicine);
  payload["batch"] = batchDraftJson(c.batch);
  return envelope("medicine.register", std::move(payload));
}

Json encode(const EditMedicineCommand& c) {
  Json payload = Json::object();
  payload["medicineId"] = toStd(c.medicineId);
  payload["medicine"] = medicineDraftJson(c.medicine);
  return envelope("medicine.edit", std::move(payload));
}

Json encode(const AddBatchCommand& c) {
  Json payload = Json::object();
  payload["medicineId"] = toStd(c.medicineId);
  payload["batch"] = batchDraftJson(c.batch);
  return envelope("batch.register", std::move(payload));
}

Json encode(const SetReminderStatus& c) {
  Json payload = Json::object();
  payload["key"] = toStd(c.key);
  payload["saleId"] = toStd(c.saleId);
  payload["status"] = toStd(c.status);
  return envelope("reminder.status", std::move(payload));
}

Json encode(const SavePreferences& c) {
  Json payload = Json::object();
  payload["key"] = toStd(c.key);
  payload["values"] = objectOf(c.values);
  return envelope("preferences.save", std::move(payload));
}

Json encode(const ReverseOperatingExpense& c) {
  Json payload = Json::object();
  payload["key"] = toStd(c.key);
  payload["index"] = c.index;
  payload["reason"] = toStd(c.reason);
  return envelope("expense.reverse", std::move(payload));
}

Json encode(const RecordOperatingExpense& c) {
  Json payload = Json::object();
  payload["key"] = toStd(c.key);
  payload["category"] = toStd(c.category);
  payload["description"] = toStd(c.description);
  payload["amountMinor"] = c.amountMinor;
  payload["date"] = dateJson(c.date);
  return envelope("expense.record", std::move(payload));
}

Json encode(const ProcessReturn& c) {
  Json payload = Json::object();
  payload["key"] = toStd(c.key);
  payload["lineId"] = toStd(c.lineId);
  payload["kind"] = toStd(toName(c.kind));
  payload["quantity"] = c.quantity;
  payload["restock"] = c.restock;
  payload["reason"] = toStd(c.reason);
  return envelope("return.record", std::move(payload));
}

Json encode(const RecordPayment& c) {
  Json payload = Json::object();
  payload["key"] = toStd(c.key);
  if (c.partyId) payload["partyId"] = toStd(*c.partyId);
  if (c.invoiceId) payload["invoiceId"] = toStd(*c.invoiceId);
  payload["kind"] = toStd(toName(c.kind));
  payload["amountMinor"] = c.amountMinor;
  return envelope("payment.record", std::move(payload));
}

Json encode(const SaveParty& c) {
  Json payload = Json::object();
  payload["key"] = toStd(c.key);
  payload["party"] = c.party.toJson();
  return envelope("party.save", std::move(payload));
}

Json encode(const LedgerCommand& command) {
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit([](const auto& c) { return encode(c); }, command);
}

struct KeyOf {
  std::optional<QString> operator()(const CreateSaleCommand& c) const {
    return QStringLiteral("sale:") + c.idempotencyKey;
  }
  std::optional<QString> operator()(const CreatePurchaseCommand& c) const {
    return QStringLiteral("purchase:") + c.idempotencyKey;
  }
  std::optional<QString> operator()(const AdjustStockCommand& c) const {
    return QStringLiteral("adjust:") + c.idempotencyKey;
  }
  std::optional<QString> operator()(const RegisterMedicineCommand&) const { return std::nullopt; }
  std::optional<QString> operator()(const EditMedicineCommand&) const { return std::nullopt; }
  std::optional<QString> operator()(const AddBatchCommand&) const { return std::nullopt; }
  std::optional<QString> operator()(const LedgerCommand& c) const {
    if (c.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
    return QStringLiteral("ledger:") + ledgerCommandKey(c);
  }
};

}  // namespace

Json encodeLocalCommand(const LocalCommand& command) {
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit([](const auto& c) { return encode(c); }, command);
}

std::optional<QString> commandIdempotencyKey(const LocalCommand& command) {
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit(KeyOf{}, command);
}

std::string localCommandJsonText(const Json& envelope) {
  // Strict UTF-8 and no ASCII escaping: the text must be byte-for-byte stable.
  return envelope.dump(-1, ' ', false, Json::error_handler_t::strict);
}

QString localCommandFingerprint(const Json& envelope) {
  const std::string text = localCommandJsonText(envelope);
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                     QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toHex());
}

Json journalPayload(const Json& envelope, const JournalEntryContext& context) {
  Json json = Json::object();
  json["contractVersion"] = envelope.at("contractVersion");
  json["type"] = envelope.at("type");
  json["payload"] = envelope.at("payload");
  json["occurredAt"] = dateJson(context.occurredAt);
  json["operationId"] = toStd(context.operationId);
  json["shopId"] = toStd(context.shopId);
  json["actorId"] = toStd(context.actorId);
  if (context.syncContext) json["syncContext"] = *context.syncContext;
  json["shopLocalDate"] = toStd(context.shopLocalDate);
  json["timezone"] = toStd(context.timezone);
  json["recordEffects"] = context.recordEffects;
  if (context.serverProjection) json["projectionAuthority"] = "server";
  return json;
}

namespace {

// Reading: a pushed command back into the command it encodes.

QString localIdOf(QStringView collection, const Json& globalId) {
  return incomingLocalId(collection, fromStd(globalId.get<std::string>()));
}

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
  if (const auto customer = json_read::nullableString(command, "customerId")) {
    sale.customerId = incomingLocalId(kParties, *customer);
  }
  for (const Json& item : json_read::member(command, "items")) {
    sale.items.append({localIdOf(kMedicines, json_read::member(item, "medicineId")),
                       json_read::integer(item, "quantity"), json_read::integer(item, "unitPriceMinor")});
  }
  sale.paidMinor = optionalInteger(command, "paidMinor").value_or(0);
  sale.discountMinor = optionalInteger(command, "discountMinor").value_or(0);
  sale.discountBasisPoints = optionalInteger(command, "discountBasisPoints");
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
    bought.medicineId = localIdOf(kMedicines, json_read::member(item, "medicineId"));
    if (const auto batch = json_read::nullableString(item, "batchId")) {
      bought.batchId = incomingLocalId(kBatches, *batch);
    }
    bought.batchNumber = json_read::string(item, "batchNumber");
    bought.manufacturedAt = ledgerDay(json_read::member(item, "manufacturedAt"));
    bought.expiresAt = ledgerDay(json_read::member(item, "expiresAt"));
    bought.supplierId = json_read::nullableString(item, "supplierId");
    bought.quantity = json_read::integer(item, "quantity");
    bought.unitPriceMinor = json_read::integer(item, "unitPriceMinor");
    if (const auto price = item.find("originalPrice"); price != item.end()) {
      bought.originalPrice = MedicinePrice::fromJson(*price);
    }
    purchase.items.append(std::move(bought));
  }
  return purchase;
}

AdjustStockCommand adjustCommand(const Json& command) {
  AdjustStockCommand adjust;
  adjust.idempotencyKey = json_read::string(command, "idempotencyKey");
  adjust.batchId = localIdOf(kBatches, json_read::member(command, "batchId"));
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

PartyKind kindOf(const Json& command) {
  const std::optional<PartyKind> kind = partyKindFromName(json_read::string(command, "kind"));
  if (!kind) throw FormatError(QStringLiteral("Unknown party kind."));
  return *kind;
}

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
                                  ledgerDay(json_read::member(command, "date"))};
  }
  if (type == u"expense.reverse") {
    return ReverseOperatingExpense{key(), json_read::integer(command, "index"), json_read::string(command, "reason")};
  }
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

std::optional<MedicinePrice> optionalPrice(const Json& draft, const char* name) {
  const auto found = draft.find(name);
  return found == draft.end() ? std::nullopt : MedicinePrice::fromJson(*found);
}

MedicineDraft medicineDraft(const Json& draft) {
  MedicineDraft medicine;
  medicine.name = json_read::string(draft, "name");
  medicine.generic = json_read::string(draft, "generic");
  medicine.manufacturer = json_read::string(draft, "manufacturer");
  medicine.category = json_read::string(draft, "category");
  medicine.mrpMinor = optionalInteger(draft, "mrpMinor");
  medicine.mrpPrice = optionalPrice(draft, "mrpPrice");
  medicine.currentSellingPriceMinor = json_read::integer(draft, "currentSellingPriceMinor");
  medicine.sellingPrice = optionalPrice(draft, "sellingPrice");
  medicine.lowStockThreshold = json_read::integer(draft, "lowStockThreshold");
  medicine.supplierId = optionalText(draft, "supplierId");
  medicine.notes = json_read::string(draft, "notes");
  return medicine;
}

BatchDraft batchDraft(const Json& draft) {
  BatchDraft batch;
  batch.batchNumber = json_read::string(draft, "batchNumber");
  batch.manufacturedAt = ledgerDay(json_read::member(draft, "manufacturedAt"));
  batch.expiresAt = ledgerDay(json_read::member(draft, "expiresAt"));
  batch.initialQuantity = json_read::integer(draft, "initialQuantity");
  batch.purchaseRateMinor = optionalInteger(draft, "purchaseRateMinor");
  batch.purchasePrice = optionalPrice(draft, "purchasePrice");
  batch.supplierId = optionalText(draft, "supplierId");
  return batch;
}

std::optional<BusinessCommand> medicineCommand(const QString& type, const Json& command) {
  if (type == u"medicine.register") {
    return RegisterMedicineCommand{medicineDraft(json_read::member(command, "medicine")),
                                   batchDraft(json_read::member(command, "batch"))};
  }
  if (type == u"medicine.edit") {
    return EditMedicineCommand{localIdOf(kMedicines, json_read::member(command, "medicineId")),
                               medicineDraft(json_read::member(command, "medicine"))};
  }
  if (type == u"batch.register") {
    return AddBatchCommand{localIdOf(kMedicines, json_read::member(command, "medicineId")),
                           batchDraft(json_read::member(command, "batch"))};
  }
  return std::nullopt;
}

}  // namespace

std::optional<LocalCommand> localCommandOf(const QString& commandType, const Json& command) {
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

Json localCommandJson(const QString& commandType, const Json& command) {
  Json local = command;
  if (commandType == u"sale.confirm") {
    if (local.contains("customerId") && local.at("customerId").is_string()) {
      local["customerId"] = toStd(localIdOf(kParties, local.at("customerId")));
    }
    for (Json& item : local.at("items")) item["medicineId"] = toStd(localIdOf(kMedicines, item.at("medicineId")));
  } else if (commandType == u"purchase.confirm") {
    for (Json& item : local.at("items")) {
      item["medicineId"] = toStd(localIdOf(kMedicines, item.at("medicineId")));
      if (item.contains("batchId") && item.at("batchId").is_string()) {
        item["batchId"] = toStd(localIdOf(kBatches, item.at("batchId")));
      }
    }
  } else if (commandType == u"stock.adjust") {
    local["batchId"] = toStd(localIdOf(kBatches, local.at("batchId")));
  } else if (local.contains("medicineId") && local.at("medicineId").is_string()) {
    local["medicineId"] = toStd(localIdOf(kMedicines, local.at("medicineId")));
  }
  return local;
}

}  // namespace carvelo::wire
