/*
 * Turns a typed local command into a JSON envelope, and the envelope into its stable text, its
 * SHA-256 fingerprint and its journal payload. std::visit picks the encoder by the command's type;
 * a LedgerCommand is itself a variant and is visited in its turn. The idempotency key is derived
 * from the command, not from the envelope. Since the fingerprint covers the exact text, renaming a
 * member, or writing null where a member was left out, gives the same command another fingerprint.
 */
#include "data/local/local_command_envelope.h"

#include "core/support/errors.h"
#include "core/support/json_members.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace carvelo {
namespace {

// The payload comes by value and is moved in, so an encoder that passes std::move hands its object
// over without a deep copy.
Json envelope(const char* type, Json payload) {
  Json json = Json::object();
  json["contractVersion"] = 1;
  json["type"] = type;
  json["payload"] = std::move(payload);
  return json;
}

// Shared by medicine.register and medicine.edit, so a change here alters the text of both.
// mrpMinor and supplierId have a member whatever their value, while mrpPrice and sellingPrice have
// one only when set.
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

// Shared by medicine.register and batch.register. Only purchasePrice may be absent from the
// result; the other members are written each time.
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
  // The basis points are added beside discountMinor, not in place of it, and only when set.
  if (c.discountBasisPoints) payload["discountBasisPoints"] = *c.discountBasisPoints;
  if (c.invoiceDetails) payload["invoiceDetails"] = objectOf(*c.invoiceDetails);
  // Starting from Json::array() makes a command without items encode as [], where a default Json
  // would be null. Items keep the command's order, so the same lines in another order give another
  // fingerprint.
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
    // Decided per item, so lines of one purchase may differ in whether they have this member.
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

// Unlike the sale, purchase and stock encoders, this one writes no key, and commandIdempotencyKey
// returns nullopt for the command; the same holds for medicine.edit and batch.register.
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
  // The kind is written as its name rather than its enum number, so renaming it changes the stored
  // text.
  payload["kind"] = toStd(toName(c.kind));
  payload["quantity"] = c.quantity;
  payload["restock"] = c.restock;
  payload["reason"] = toStd(c.reason);
  return envelope("return.record", std::move(payload));
}

Json encode(const RecordPayment& c) {
  Json payload = Json::object();
  payload["key"] = toStd(c.key);
  // An unset party or invoice leaves no member at all, unlike customerId in a sale, which is
  // written each time. Both are written when both are set.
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

// Each ledger command needs its own encode overload above this one. Without it the alternative
// would convert back to a LedgerCommand and this function would call itself without end.
Json encode(const LedgerCommand& command) {
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit([](const auto& c) { return encode(c); }, command);
}

// Prefixes the command's own key with its family, so equal keys of different families stay apart:
// key "a1" becomes "sale:a1" for a sale and "purchase:a1" for a purchase. The payload keeps the
// bare "a1".
struct KeyOf {
  std::optional<QString> operator()(const CreateSaleCommand& c) const { return QStringLiteral("sale:") + c.idempotencyKey; }
  std::optional<QString> operator()(const CreatePurchaseCommand& c) const {
    return QStringLiteral("purchase:") + c.idempotencyKey;
  }
  std::optional<QString> operator()(const AdjustStockCommand& c) const { return QStringLiteral("adjust:") + c.idempotencyKey; }
  std::optional<QString> operator()(const RegisterMedicineCommand&) const { return std::nullopt; }
  std::optional<QString> operator()(const EditMedicineCommand&) const { return std::nullopt; }
  std::optional<QString> operator()(const AddBatchCommand&) const { return std::nullopt; }
  // The ledger commands share one prefix, so only what ledgerCommandKey returns tells them apart.
  std::optional<QString> operator()(const LedgerCommand& c) const {
    if (c.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
    return QStringLiteral("ledger:") + ledgerCommandKey(c);
  }
};

}  // namespace

Json encodeLocalCommand(const LocalCommand& command) {
  // A variant left without a value by a failed assignment would make std::visit throw
  // std::bad_variant_access; the check turns that into an ArgumentError.
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit([](const auto& c) { return encode(c); }, command);
}

// A caller must expect nullopt, which medicine and batch registrations and medicine edits give,
// and cannot use this key to recognise a repeat of those.
std::optional<QString> commandIdempotencyKey(const LocalCommand& command) {
  if (command.valueless_by_exception()) throw ArgumentError(QStringLiteral("Unsupported local command."));
  return std::visit(KeyOf{}, command);
}

// An indent of -1 puts the text on one line. Invalid UTF-8 makes the strict handler throw;
// replacing the bad bytes instead could give two different envelopes the same text.
std::string localCommandJsonText(const Json& envelope) {
  // Strict UTF-8 and no ASCII escaping: the text must be byte-for-byte stable.
  return envelope.dump(-1, ' ', false, Json::error_handler_t::strict);
}

// The result is 64 lowercase hex digits, two for each of the 32 digest bytes. Given the envelope
// alone, it does not depend on the operation id or time that journalPayload adds, so encoding an
// equal command again gives the same fingerprint.
QString localCommandFingerprint(const Json& envelope) {
  const std::string text = localCommandJsonText(envelope);
  // The view does not own its bytes, so the text is held in a local that outlives the hashing.
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toHex());
}

// Copies the three envelope members and adds the context, leaving the envelope itself unchanged.
// at() throws when one of the three is missing, so an incomplete envelope yields no journal
// payload; other members of the envelope are not carried over.
Json journalPayload(const Json& envelope, const JournalEntryContext& context) {
  Json json = Json::object();
  json["contractVersion"] = envelope.at("contractVersion");
  json["type"] = envelope.at("type");
  json["payload"] = envelope.at("payload");
  json["occurredAt"] = dateJson(context.occurredAt);
  json["operationId"] = toStd(context.operationId);
  json["shopId"] = toStd(context.shopId);
  json["actorId"] = toStd(context.actorId);
  // Left out when unset, so a reader must tell a missing member from a present one.
  if (context.syncContext) json["syncContext"] = *context.syncContext;
  json["shopLocalDate"] = toStd(context.shopLocalDate);
  json["timezone"] = toStd(context.timezone);
  json["recordEffects"] = context.recordEffects;
  // Written only for a server projection; otherwise the member is absent, not false or null,
  // whereas recordEffects is written either way.
  if (context.serverProjection) json["projectionAuthority"] = "server";
  return json;
}

}  // namespace carvelo
