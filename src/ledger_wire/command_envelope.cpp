/*
 * Converts commands to JSON envelopes and back. When writing, encodeLocalCommand picks an encode
 * overload by the command's type, journalPayload adds the context of the journal entry, and
 * localCommandFingerprint hashes the dumped text. When reading, localCommandOf picks a reader by
 * the type string and turns service ids into local ones, while localCommandJson changes only the
 * ids and leaves the rest of the JSON as it came. The two halves share no table of names, so a
 * type string or member renamed in one must be renamed in the other.
 */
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

// The type each command's envelope names.
struct TypeOf {
  // These strings are compared again in localCommandOf, ledgerCommand and medicineCommand. A
  // spelling changed only here makes a written command unreadable, because the readers answer
  // nothing for a type they do not know.
  const char* operator()(const CreateSaleCommand&) const { return "sale.confirm"; }
  const char* operator()(const CreatePurchaseCommand&) const { return "purchase.confirm"; }
  const char* operator()(const AdjustStockCommand&) const { return "stock.adjust"; }
  const char* operator()(const RegisterMedicineCommand&) const { return "medicine.register"; }
  const char* operator()(const EditMedicineCommand&) const { return "medicine.edit"; }
  const char* operator()(const AddBatchCommand&) const { return "batch.register"; }
  const char* operator()(const SetReminderStatus&) const { return "reminder.status"; }
  const char* operator()(const SavePreferences&) const { return "preferences.save"; }
  const char* operator()(const ReverseOperatingExpense&) const { return "expense.reverse"; }
  const char* operator()(const RecordOperatingExpense&) const { return "expense.record"; }
  const char* operator()(const ProcessReturn&) const { return "return.record"; }
  const char* operator()(const RecordPayment&) const { return "payment.record"; }
  const char* operator()(const SaveParty&) const { return "party.save"; }
  // A LedgerCommand is itself a variant inside LocalCommand, so a second visit with the same
  // functor reaches the concrete type. Each ledger command needs its own overload above: one
  // without would convert back to LedgerCommand and call this operator without end.
  const char* operator()(const LedgerCommand& command) const {
    // Visiting a valueless variant would throw std::bad_variant_access; the check turns that into
    // the ArgumentError that the other entry points give.
    if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
    return std::visit(*this, command);
  }
};

// Command is the concrete type, so the TypeOf overload is chosen at compile time and the type
// string cannot disagree with the payload's encoder.
template <typename Command>
Json envelope(const Command& command, Json payload) {
  return jsonObject("contractVersion", 1, "type", TypeOf{}(command), "payload", std::move(payload));
}

// Shared by medicine.register and medicine.edit, and read back by medicineDraft. A renamed member
// changes the dumped text, and with it the fingerprint of every command that carries a draft.
Json medicineDraftJson(const MedicineDraft& d) {
  return jsonObject("name", d.name, "generic", d.generic, "manufacturer", d.manufacturer, "category", d.category,
                    "mrpMinor", d.mrpMinor, "mrpPrice", ifSet(d.mrpPrice), "currentSellingPriceMinor",
                    d.currentSellingPriceMinor, "sellingPrice", ifSet(d.sellingPrice), "lowStockThreshold",
                    d.lowStockThreshold, "supplierId", d.supplierId, "notes", d.notes);
}

Json batchDraftJson(const BatchDraft& d) {
  return jsonObject("batchNumber", d.batchNumber, "manufacturedAt", d.manufacturedAt, "expiresAt", d.expiresAt,
                    "initialQuantity", d.initialQuantity, "purchaseRateMinor", d.purchaseRateMinor, "purchasePrice",
                    ifSet(d.purchasePrice), "supplierId", d.supplierId);
}

// Ids are written exactly as the command holds them. That is why ownSaleCommand reads this payload
// back with ownId, while a pushed sale goes through incomingLocalId.
Json encode(const CreateSaleCommand& c) {
  const auto item = [](const SaleItem& i) {
    return jsonObject("medicineId", i.medicineId, "quantity", i.quantity, "unitPriceMinor", i.unitPriceMinor);
  };
  return envelope(c, jsonObject("idempotencyKey", c.idempotencyKey, "invoice", c.invoice, "customer", c.customer,
                                "customerId", c.customerId, "paidMinor", c.paidMinor, "discountMinor", c.discountMinor,
                                "discountBasisPoints", ifSet(c.discountBasisPoints), "invoiceDetails",
                                ifSet(c.invoiceDetails), "items", arrayOf(c.items, item)));
}

Json encode(const CreatePurchaseCommand& c) {
  const auto item = [](const PurchaseItem& i) {
    return jsonObject("medicineId", i.medicineId, "batchId", i.batchId, "batchNumber", i.batchNumber, "manufacturedAt",
                      i.manufacturedAt, "expiresAt", i.expiresAt, "supplierId", i.supplierId, "quantity", i.quantity,
                      "unitPriceMinor", i.unitPriceMinor, "originalPrice", ifSet(i.originalPrice));
  };
  return envelope(c, jsonObject("idempotencyKey", c.idempotencyKey, "invoice", c.invoice, "paidMinor", c.paidMinor,
                                "items", arrayOf(c.items, item)));
}

Json encode(const AdjustStockCommand& c) {
  return envelope(c, jsonObject("idempotencyKey", c.idempotencyKey, "batchId", c.batchId, "quantityChange",
                                c.quantityChange, "reason", c.reason, "demoApproved", c.demoApproved));
}

Json encode(const RegisterMedicineCommand& c) {
  return envelope(c, jsonObject("medicine", medicineDraftJson(c.medicine), "batch", batchDraftJson(c.batch)));
}

Json encode(const EditMedicineCommand& c) {
  return envelope(c, jsonObject("medicineId", c.medicineId, "medicine", medicineDraftJson(c.medicine)));
}

Json encode(const AddBatchCommand& c) {
  return envelope(c, jsonObject("medicineId", c.medicineId, "batch", batchDraftJson(c.batch)));
}

Json encode(const SetReminderStatus& c) {
  return envelope(c, jsonObject("key", c.key, "saleId", c.saleId, "status", c.status));
}

Json encode(const SavePreferences& c) { return envelope(c, jsonObject("key", c.key, "values", c.values)); }

Json encode(const ReverseOperatingExpense& c) {
  return envelope(c, jsonObject("key", c.key, "index", c.index, "reason", c.reason));
}

Json encode(const RecordOperatingExpense& c) {
  return envelope(c, jsonObject("key", c.key, "category", c.category, "description", c.description, "amountMinor",
                                c.amountMinor, "date", c.date));
}

Json encode(const ProcessReturn& c) {
  return envelope(c, jsonObject("key", c.key, "lineId", c.lineId, "kind", c.kind, "quantity", c.quantity, "restock",
                                c.restock, "reason", c.reason));
}

Json encode(const RecordPayment& c) {
  return envelope(c, jsonObject("key", c.key, "partyId", ifSet(c.partyId), "invoiceId", ifSet(c.invoiceId), "kind",
                                c.kind, "amountMinor", c.amountMinor));
}

Json encode(const SaveParty& c) { return envelope(c, jsonObject("key", c.key, "party", c.party)); }

// Second step for the nested variant, reached from encodeLocalCommand. It stands below the
// overloads it calls, since ordinary lookup in the lambda finds only what is declared above. A
// ledger command without its own overload would convert to LedgerCommand and recurse here without
// end.
Json encode(const LedgerCommand& command) {
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit([](const auto& c) { return encode(c); }, command);
}

// The prefix keeps equal keys of different commands apart: key "7" becomes "sale:7" for a sale and
// "purchase:7" for a purchase. The ledger commands share the one prefix "ledger:", so among
// themselves only ledgerCommandKey tells them apart.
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
  // Medicine and batch commands hold no idempotency key, so a caller cannot recognise a repeat of
  // one by key and must handle the empty answer.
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

// The view points at a string literal from TypeOf, so it stays valid after the command is gone.
std::string_view commandTypeOf(const LocalCommand& command) {
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit(TypeOf{}, command);
}

// std::get_if gives null for any other alternative and for a valueless variant, so no separate
// check is needed here. Only party and payment commands answer; a return has a kind too but gives
// nothing.
std::optional<PartyKind> partyKindOf(const LocalCommand& command) {
  const auto* ledger = std::get_if<LedgerCommand>(&command);
  if (!ledger) return std::nullopt;
  if (const auto* party = std::get_if<SaveParty>(ledger)) return party->party.kind;
  if (const auto* payment = std::get_if<RecordPayment>(ledger)) return payment->kind;
  return std::nullopt;
}

std::optional<QString> commandIdempotencyKey(const LocalCommand& command) {
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit(KeyOf{}, command);
}

// Invalid UTF-8 leaves here as Json::type_error, without the translation to FormatError that
// canonicalJsonText makes. Callers of localCommandFingerprint meet the same exception.
std::string localCommandJsonText(const Json& envelope) {
  // Strict UTF-8 and no ASCII escaping: the text must be byte-for-byte stable.
  return envelope.dump(-1, ' ', false, Json::error_handler_t::strict);
}

// Gives 64 lowercase hex digits. The digest covers whatever JSON is passed: the output of
// journalPayload would hash differently for each operation id and time, even for the same command.
QString localCommandFingerprint(const Json& envelope) {
  const std::string text = localCommandJsonText(envelope);
  // The view does not copy the text, so the text has to be a named local that outlives the hash
  // call.
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                     QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toHex());
}

// Takes just three members from the envelope and drops any others; at() throws Json::out_of_range
// when one of the three is missing. The context supplies the rest.
Json journalPayload(const Json& envelope, const JournalEntryContext& context) {
  Json json = Json::object();
  json["contractVersion"] = envelope.at("contractVersion");
  json["type"] = envelope.at("type");
  json["payload"] = envelope.at("payload");
  json["occurredAt"] = dateJson(context.occurredAt);
  json["operationId"] = toStd(context.operationId);
  json["shopId"] = toStd(context.shopId);
  json["actorId"] = toStd(context.actorId);
  // Without a sync context the member is left out, not written as null, so the journaled text
  // differs between the two cases.
  if (context.syncContext) json["syncContext"] = *context.syncContext;
  json["shopLocalDate"] = toStd(context.shopLocalDate);
  json["timezone"] = toStd(context.timezone);
  json["recordEffects"] = context.recordEffects;
  // Written only for a server projection. Its absence is the sole mark of the other case, so a
  // reader must not require the member.
  if (context.serverProjection) json["projectionAuthority"] = "server";
  return json;
}

namespace {

// Reading: a pushed command back into the command it encodes.

QString localIdOf(QStringView collection, const Json& globalId) {
  // An id that is not a string throws Json::type_error. localCommandOf turns that into an empty
  // answer; localCommandJson lets it through.
  return incomingLocalId(collection, fromStd(globalId.get<std::string>()));
}

// Absent and null read alike, and the caller decides what that means: a sale's paidMinor becomes
// 0, while discountBasisPoints stays empty.
std::optional<std::int64_t> optionalInteger(const Json& command, const char* name) {
  const auto found = command.find(name);
  if (found == command.end() || found->is_null()) return std::nullopt;
  return found->get<std::int64_t>();
}

// The ids of a pushed command are the service's; those of the device's own
// envelope are its local ids already.
using SaleIdOf = QString (*)(QStringView collection, const QString& id);

// Has the signature of incomingLocalId, so saleCommand can take either one as its function
// pointer.
QString ownId(QStringView, const QString& id) { return id; }

// One reader for two sources, which differ only in idOf. It is applied to the customer id and each
// medicine id; the other text members are taken as they stand.
CreateSaleCommand saleCommand(const Json& command, SaleIdOf idOf) {
  CreateSaleCommand sale;
  sale.idempotencyKey = json_read::string(command, "idempotencyKey");
  sale.invoice = json_read::string(command, "invoice");
  sale.customer = json_read::string(command, "customer");
  if (const auto customer = json_read::nullableString(command, "customerId")) {
    sale.customerId = idOf(kParties, *customer);
  }
  for (const Json& item : json_read::member(command, "items")) {
    // The values fill SaleItem by position. Quantity and unit price come from the same integer
    // reader, so swapping them would still compile and would turn 3 pieces at 500 into 500 at 3.
    sale.items.append({idOf(kMedicines, json_read::string(item, "medicineId")), json_read::integer(item, "quantity"),
                       json_read::integer(item, "unitPriceMinor")});
  }
  sale.paidMinor = optionalInteger(command, "paidMinor").value_or(0);
  sale.discountMinor = optionalInteger(command, "discountMinor").value_or(0);
  // Stays empty when not given, so that a missing rate remains distinct from a rate of 0, unlike
  // the two amounts above.
  sale.discountBasisPoints = optionalInteger(command, "discountBasisPoints");
  // Absent or null leaves the details unset, but an empty object sets an empty map. A value that
  // is not a string throws.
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
    // A null batch id leaves batchId unset; only a real id is translated.
    if (const auto batch = json_read::nullableString(item, "batchId")) {
      bought.batchId = incomingLocalId(kBatches, *batch);
    }
    bought.batchNumber = json_read::string(item, "batchNumber");
    bought.manufacturedAt = ledgerDay(json_read::member(item, "manufacturedAt"));
    bought.expiresAt = ledgerDay(json_read::member(item, "expiresAt"));
    // Taken over untranslated, unlike the medicine and batch ids. localCommandJson leaves this
    // member alone as well, so the two readings agree.
    bought.supplierId = json_read::nullableString(item, "supplierId");
    bought.quantity = json_read::integer(item, "quantity");
    bought.unitPriceMinor = json_read::integer(item, "unitPriceMinor");
    // Only absence is tested here, as in optionalPrice: a null member is still handed to
    // MedicinePrice::fromJson.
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

// An unknown name is refused and not given a default, since a guessed kind would file a payment or
// return under the wrong sort of party.
PartyKind kindOf(const Json& command) {
  const std::optional<PartyKind> kind = partyKindFromName(json_read::string(command, "kind"));
  if (!kind) throw FormatError(QStringLiteral("Unknown party kind."));
  return *kind;
}

// Nothing means that the type is not a ledger command, and localCommandOf then tries
// medicineCommand. A known type with a bad payload throws instead, so the two cases stay apart up
// to that caller.
std::optional<LedgerCommand> ledgerCommand(const QString& type, const Json& command) {
  // Only the ledger commands carry a "key".
  const auto key = [&command] { return json_read::string(command, "key"); };
  if (type == u"party.save") return SaveParty{key(), Party::fromJson(json_read::member(command, "party"))};
  if (type == u"reminder.status") {
    return SetReminderStatus{key(), json_read::string(command, "saleId"), json_read::string(command, "status")};
  }
  if (type == u"preferences.save") {
    // Each preference value must be a string: a number or a boolean throws Json::type_error, so
    // one wrong value refuses the whole command.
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
    // Party and invoice ids may both be empty at this point; nothing here demands one of them.
    // They have the same type and are placed by position, so their order must follow the struct.
    return RecordPayment{key(), optionalText(command, "partyId"), optionalText(command, "invoiceId"), kindOf(command),
                         json_read::integer(command, "amountMinor")};
  }
  if (type == u"return.record") {
    // Follows the field order of ProcessReturn, not the member order that encode writes, where the
    // reason comes last. The line id and the reason are both text, so a swap would go unnoticed by
    // the compiler.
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

// mrpMinor may be absent or null and then stays empty, which differs from a price of 0. The
// selling price and the low-stock threshold have no such fallback.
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

// Serves medicine.register and batch.register alike, so a member added for one is read for the
// other as well.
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

// Last in the chain of readers: nothing from here means that no reader knows the type. Only
// medicine.edit and batch.register name an existing medicine and need its id translated;
// medicine.register carries no medicine id.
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

// An unknown type and a malformed payload both come back as nothing, so the caller cannot tell
// them apart. Each type string belongs to a single reader, so the order of the tests does not
// affect the result.
std::optional<LocalCommand> localCommandOf(const QString& commandType, const Json& command) {
  try {
    if (commandType == u"sale.confirm") return saleCommand(command, &incomingLocalId);
    if (commandType == u"purchase.confirm") return purchaseCommand(command);
    if (commandType == u"stock.adjust") return adjustCommand(command);
    if (std::optional<LedgerCommand> ledger = ledgerCommand(commandType, command)) return *ledger;
    return medicineCommand(commandType, command);
  } catch (const CarveloError&) {
  } catch (const Json::exception&) {
  }
  // Reached only after one of the readers threw; an unknown type has already returned through
  // medicineCommand.
  return std::nullopt;
}

// Works on a copy and replaces ids only, so members that the command structs do not know survive,
// which a trip through localCommandOf would lose. Nothing is caught here: a sale without "items"
// throws Json::out_of_range.
Json localCommandJson(const QString& commandType, const Json& command) {
  Json local = command;
  if (commandType == u"sale.confirm") {
    // A null customer id stays null; localIdOf would throw on anything but a string.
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
    // Chosen by content, not by type: it catches medicine.edit and batch.register. The ledger
    // commands and medicine.register have no medicineId at the top level and come back unchanged.
    local["medicineId"] = toStd(localIdOf(kMedicines, local.at("medicineId")));
  }
  return local;
}

// Expects the envelope's "payload" member, not the envelope itself, because saleCommand looks for
// "idempotencyKey" at the top level. Unlike localCommandOf, it lets the reader's exceptions reach
// the caller.
CreateSaleCommand ownSaleCommand(const Json& payload) { return saleCommand(payload, &ownId); }

}  // namespace carvelo::wire
