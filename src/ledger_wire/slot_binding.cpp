/*
 * Matches the records a command created to named slots such as "invoice" or "item.0.line", and
 * throws a SlotRefusal when they do not fit exactly. SlotBinding keeps the effects, a bound flag
 * for each and the slot map; the bind functions for sales, purchases, payments and fixed commands
 * claim effects through it. requireAllowedEffect limits the collections a command may touch.
 * requireSlotted finds created effects nobody claimed, so it tells something only after the
 * command's bind function has run.
 */
#include "ledger_wire/slot_binding.h"

#include "core/support/json_members.h"
#include "ledger_wire/collections.h"

#include <algorithm>

namespace carvelo::wire {

namespace {

// The message in commandItems spells this limit out, so the two have to change together.
constexpr std::size_t kMaxItems = 20;
constexpr std::size_t kMaxAllocations = 20;

const QString kIdentityCardinality = QStringLiteral("identityCardinalityMismatch");
const QString kInvalidAllocation = QStringLiteral("invalidAllocation");

// Since control ends here, callers may use a checked value right after the test, as bindSale does
// with *quantity.
[[noreturn]] void refuse(const QString& code, const QString& message) { throw SlotRefusal(code, message); }

QString viewText(QStringView view) { return view.toString(); }

// A record member, null when absent.
const Json& member(const Json& object, const char* name) {
  // The static null gives absent members something to refer to. A found member is returned by
  // reference into the object passed in, so it must not outlive that object.
  static const Json kNull;
  if (!object.is_object()) return kNull;
  const auto found = object.find(name);
  return found == object.end() ? kNull : *found;
}

bool presentValue(const Json& object, const char* name) { return !member(object, name).is_null(); }

// A null or numeric id gives false, where reading it as a string would throw.
bool sameId(const Json& value, const QString& id) {
  return value.is_string() && value.get<std::string>() == id.toStdString();
}

// "paidMinor" present and not 0 binds the settlement of a paid invoice.
bool paid(const Json& command) {
  const Json& amount = member(command, "paidMinor");
  // Null and a numeric zero count as unpaid. Any other value makes bindSale demand a receipt and
  // bindPurchase a payment.
  return !amount.is_null() && !(amount.is_number() && amount == 0);
}

// Which collections a command type may touch.
struct Allowed {
  const char* type;
  std::vector<QStringView> collections;
};

const std::vector<Allowed>& allowedEffects() {
  // "payment.record" is left out because its collections depend on the command's kind;
  // requireAllowedEffect decides it directly. A type found in neither place may touch nothing.
  static const std::vector<Allowed> table{
      {"medicine.register", {kMedicines, kBatches, kOpeningBalances}},
      {"medicine.edit", {kMedicines, kBatches}},
      {"batch.register", {kBatches, kOpeningBalances}},
      {"sale.confirm", {kSales, kSaleLines, kBatches, kStockMovements, kReceipts}},
      {"purchase.confirm", {kPurchases, kPurchaseLines, kBatches, kStockMovements, kPayments}},
      {"party.save", {kParties}},
      {"return.record", {kReturns, kBatches, kStockMovements}},
      {"expense.record", {kExpenses}},
      {"expense.reverse", {kReversals}},
      {"preferences.save", {kPreferences}},
      {"reminder.status", {kReminders}},
      {"stock.adjust", {kBatches, kStockMovements}},
  };
  return table;
}

}  // namespace

// The text is put together from the members because the parameters have been moved from by then,
// so code_ and message_ have to be declared before text_.
SlotRefusal::SlotRefusal(QString code, QString message)
    : code_(std::move(code)),
      message_(std::move(message)),
      text_((code_ + QStringLiteral(": ") + message_).toStdString()) {}

// The flags run index for index with the effects. Their count is read from effects_, which
// therefore has to be initialised before bound_.
SlotBinding::SlotBinding(QString commandType, std::vector<SlotEffect> effects)
    : commandType_(std::move(commandType)), effects_(std::move(effects)), bound_(effects_.size(), false) {}

// Gives indexes into the effects, in effect order, which bindPurchase relies on to pair lines with
// items. Effects already bound are included, so a caller that wants free ones tests isBound
// itself.
std::vector<std::size_t> SlotBinding::rows(QStringView collection) const {
  std::vector<std::size_t> created;
  for (std::size_t i = 0; i < effects_.size(); ++i) {
    if (effects_[i].created && effects_[i].collection == collection) created.push_back(i);
  }
  return created;
}

// Changed records do not count: one new batch beside three updated ones still gives the new one.
std::size_t SlotBinding::single(QStringView collection) const {
  const std::vector<std::size_t> created = rows(collection);
  if (created.size() != 1) {
    refuse(kIdentityCardinality, QStringLiteral("%1 requires exactly one new %2 effect; found %3.")
                                     .arg(commandType_, viewText(collection))
                                     .arg(created.size()));
  }
  return created.front();
}

// Two hits are refused just like none, so the choice does not hang on the order of the effects.
std::size_t SlotBinding::matching(QStringView collection, const std::function<bool(std::size_t)>& test) const {
  std::vector<std::size_t> found;
  for (const std::size_t i : rows(collection)) {
    if (test(i)) found.push_back(i);
  }
  if (found.size() != 1) {
    refuse(
        kIdentityCardinality,
        QStringLiteral("Expected one matching new %1 effect; found %2.").arg(viewText(collection)).arg(found.size()));
  }
  return found.front();
}

void SlotBinding::slot(const QString& name, std::size_t effect) {
  const SlotEffect& e = effects_.at(effect);
  const std::pair<QString, QString> record{e.collection, e.globalId};
  // The flag stops one effect from filling two slots; the record set stops two effects with the
  // same collection and global id from doing so. All checks come before the writes, so a refused
  // slot changes nothing.
  if (!e.created || bound_[effect] || boundRecords_.count(record) != 0) {
    refuse(kIdentityCardinality,
           QStringLiteral("Slot %1 must identify a distinct new %2 record.").arg(name, e.collection));
  }
  bound_[effect] = true;
  boundRecords_.insert(record);
  // A repeated name would overwrite the earlier id, which is why callers build item and allocation
  // numbers into their names.
  slots_[name.toStdString()] = e.globalId.toStdString();
}

// The index is returned so that the caller can read the effect, as the sale and purchase bindings
// do for the invoice's id.
std::size_t SlotBinding::one(const QString& name, QStringView collection) {
  const std::size_t effect = single(collection);
  slot(name, effect);
  return effect;
}

void SlotBinding::requireSlotted(std::size_t effect) const {
  const SlotEffect& e = effects_.at(effect);
  if (e.created && !bound_.at(effect) && needsSlot(e.collection)) {
    refuse(kIdentityCardinality, QStringLiteral("Unmatched new %1/%2 effect.").arg(e.collection, e.id));
  }
}

// New records of these three collections may stand without a slot, which is why bindFixedSlots has
// no branch for "party.save", "preferences.save" or "reminder.status".
bool needsSlot(QStringView collection) {
  return collection != kParties && collection != kPreferences && collection != kReminders;
}

QString commandKind(const Json& command) {
  const Json& kind = member(command, "kind");
  // An absent or null kind differs from both texts and is refused too, so the value is known to be
  // a string below.
  if (kind != "customer" && kind != "supplier") {
    refuse(QStringLiteral("invalidCommand"), QStringLiteral("payload.kind must be customer or supplier."));
  }
  return QString::fromStdString(kind.get<std::string>());
}

// The result refers into the command, which must outlive it. The list's size is checked before its
// entries, so 21 items are refused whatever they hold.
const Json& commandItems(const QString& commandType, const Json& command) {
  const Json& items = member(command, "items");
  if (!items.is_array() || items.empty() || items.size() > kMaxItems) {
    refuse(QStringLiteral("invalidCommand"), QStringLiteral("%1 requires 1–20 items.").arg(commandType));
  }
  for (const Json& item : items) {
    if (!item.is_object())
      refuse(QStringLiteral("invalidEnvelope"), QStringLiteral("payload.items must be an object."));
  }
  return items;
}

void requireAllowedEffect(const QString& commandType, const Json& command, QStringView collection) {
  bool allowed = false;
  if (commandType == QLatin1String("payment.record")) {
    // A supplier payment may touch payments only, a customer payment also receipts and sales. The
    // kind is read only for other collections than payments, so a bad kind goes unnoticed here for
    // a payment effect.
    allowed = collection == kPayments ||
              (commandKind(command) == QLatin1String("customer") && (collection == kReceipts || collection == kSales));
  } else {
    for (const Allowed& entry : allowedEffects()) {
      if (commandType != QLatin1String(entry.type)) continue;
      allowed = std::find(entry.collections.begin(), entry.collections.end(), collection) != entry.collections.end();
    }
  }
  if (!allowed) {
    refuse(QStringLiteral("unexpectedEffect"),
           QStringLiteral("%1 cannot produce a %2 effect.").arg(commandType, viewText(collection)));
  }
}

// Covers the commands whose slot names do not depend on a count. Any other type, sales, purchases
// and payments among them, passes through without binding anything.
void bindFixedSlots(const QString& commandType, const Json& command, SlotBinding& binding) {
  if (commandType == QLatin1String("medicine.register")) {
    binding.one(QStringLiteral("medicine"), kMedicines);
    binding.one(QStringLiteral("batch"), kBatches);
    binding.one(QStringLiteral("opening"), kOpeningBalances);
  } else if (commandType == QLatin1String("batch.register")) {
    binding.one(QStringLiteral("batch"), kBatches);
    binding.one(QStringLiteral("opening"), kOpeningBalances);
  } else if (commandType == QLatin1String("return.record")) {
    binding.one(QStringLiteral("return"), kReturns);
    // A supplier return always moves stock back out; a customer return only
    // when the goods go back on the shelf.
    if (commandKind(command) == QLatin1String("supplier") || member(command, "restock") == true) {
      // The flag is compared with the boolean true, so a customer return with "restock" absent,
      // null or 1 binds no movement.
      binding.one(QStringLiteral("movement"), kStockMovements);
    }
  } else if (commandType == QLatin1String("expense.record")) {
    binding.one(QStringLiteral("expense"), kExpenses);
  } else if (commandType == QLatin1String("expense.reverse")) {
    binding.one(QStringLiteral("reversal"), kReversals);
  } else if (commandType == QLatin1String("stock.adjust")) {
    binding.one(QStringLiteral("movement"), kStockMovements);
  }
}

// Goes from items to lines: each item claims the new sale lines of its medicine, in effect order,
// and each line becomes one allocation with a line slot and a movement slot. An item of 10 met by
// lines of 6 and 4 gets allocations 0 and 1, whose sum 10 equals the wanted quantity.
SaleBinding bindSale(const Json& command, SlotBinding& binding, const GlobalReference& global) {
  SaleBinding result;
  const QString saleId = binding.effects()[binding.one(QStringLiteral("invoice"), kSales)].id;
  if (presentValue(command, "customerId")) result.customerId = global(kParties, member(command, "customerId"));

  const std::vector<std::size_t> lines = binding.rows(kSaleLines);
  // Runs parallel to lines, not to the effects.
  std::vector<bool> claimed(lines.size(), false);
  const Json& items = commandItems(binding.commandType(), command);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& item = items[i];
    const Json& medicineId = member(item, "medicineId");
    SaleItemBinding bound;
    // The wider type keeps a sum of large 64-bit quantities from overflowing before it is compared
    // with the item's quantity.
    __int128 allocated = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const SlotEffect& line = binding.effects()[lines[l]];
      // A line of another medicine or invoice is only passed over here; if no item claims it, the
      // check after the loop refuses it.
      if (member(line.record, "medicineId") != medicineId || !sameId(member(line.record, "invoiceId"), saleId)) {
        continue;
      }
      // Met when two items name the same medicine: the first has taken all its lines, so a
      // medicine may stand in a sale only once.
      if (claimed[l]) refuse(kInvalidAllocation, QStringLiteral("Duplicate sale medicine/allocation."));
      claimed[l] = true;
      const std::optional<std::int64_t> quantity = int64Of(member(line.record, "quantity"));
      if (!quantity || *quantity < 1) {
        refuse(kInvalidAllocation, QStringLiteral("Sale allocation quantity must be a positive integer."));
      }
      const Json& batchId = member(line.record, "batchId");
      // The size before the push is the new allocation's index, so slot names start at
      // "item.0.allocation.0.".
      const std::size_t j = bound.allocations.size();
      bound.allocations.push_back({global(kBatches, batchId), *quantity});
      allocated += *quantity;
      const QString prefix = QStringLiteral("item.%1.allocation.%2.").arg(i).arg(j);
      binding.slot(prefix + QStringLiteral("line"), lines[l]);
      // The movement has to name this very line, so two lines drawing on the same batch still find
      // their own movements.
      binding.slot(prefix + QStringLiteral("movement"), binding.matching(kStockMovements, [&](std::size_t m) {
        const Json& movement = binding.effects()[m].record;
        return !binding.isBound(m) && member(movement, "batchId") == batchId &&
               member(movement, "medicineId") == medicineId && member(movement, "kind") == "sale" &&
               sameId(member(movement, "lineId"), line.id);
      }));
    }
    const std::optional<std::int64_t> wanted = int64Of(member(item, "quantity"));
    // Fails when no line was found, when there are more than 20, when the item's quantity is
    // unreadable or when the sum differs from it.
    if (bound.allocations.empty() || bound.allocations.size() > kMaxAllocations || !wanted || *wanted != allocated) {
      refuse(kInvalidAllocation,
             QStringLiteral("Sale item %1 lacks complete ordered FEFO allocation evidence.").arg(i));
    }
    bound.medicineId = global(kMedicines, medicineId);
    result.items.push_back(std::move(bound));
  }
  // The loop looks from items to lines, so a line no item asked for shows up only here.
  if (std::find(claimed.begin(), claimed.end(), false) != claimed.end()) {
    refuse(kInvalidAllocation, QStringLiteral("Unmatched sale lines."));
  }
  // Without a payment no receipt is looked for; a new one would stay unbound for requireSlotted to
  // refuse.
  if (paid(command)) {
    binding.slot(QStringLiteral("receipt"), binding.matching(kReceipts, [&](std::size_t r) {
      return sameId(member(binding.effects()[r].record, "saleId"), saleId);
    }));
  }
  return result;
}

// Pairs by position: item 0 belongs to the first new purchase line, item 1 to the second. Unlike
// in a sale, one medicine may therefore appear in several items, but the lines must come in the
// order of the items.
std::vector<PurchaseItemBinding> bindPurchase(const Json& command, SlotBinding& binding, const GlobalReference& global,
                                              const std::function<void(std::size_t item)>& beforeItem) {
  const QString purchaseId = binding.effects()[binding.one(QStringLiteral("invoice"), kPurchases)].id;
  const Json& items = commandItems(binding.commandType(), command);
  const std::vector<std::size_t> lines = binding.rows(kPurchaseLines);
  std::vector<PurchaseItemBinding> result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Runs ahead of the item's own checks and slots, so a refusal thrown by the callback comes
    // before theirs.
    if (beforeItem) beforeItem(i);
    const Json& item = items[i];
    // This also keeps lines[i] within range below.
    if (lines.size() != items.size()) {
      refuse(kIdentityCardinality, QStringLiteral("Purchase requires one new line per item."));
    }
    const SlotEffect& line = binding.effects()[lines[i]];
    // A named batch must be the one on the line, and its reference is resolved. Without a name,
    // the purchase must have created the batch, which then gets a slot of its own.
    const bool namesBatch = presentValue(item, "batchId");
    if (!sameId(member(line.record, "invoiceId"), purchaseId) ||
        member(line.record, "medicineId") != member(item, "medicineId") ||
        (namesBatch && member(line.record, "batchId") != member(item, "batchId"))) {
      refuse(QStringLiteral("invalidPurchase"),
             QStringLiteral("Purchase line %1 does not match its command item.").arg(i));
    }
    const QString prefix = QStringLiteral("item.%1.").arg(i);
    binding.slot(prefix + QStringLiteral("line"), lines[i]);
    const Json& batchId = member(line.record, "batchId");
    binding.slot(prefix + QStringLiteral("movement"), binding.matching(kStockMovements, [&](std::size_t m) {
      const Json& movement = binding.effects()[m].record;
      return !binding.isBound(m) && member(movement, "batchId") == batchId && member(movement, "kind") == "purchase" &&
             sameId(member(movement, "lineId"), line.id);
    }));
    PurchaseItemBinding bound;
    if (namesBatch) {
      bound.batchId = global(kBatches, member(item, "batchId"));
    } else {
      // An effect fills only one slot, so two items that leave out the batch cannot share one new
      // batch.
      binding.slot(prefix + QStringLiteral("batch"),
                   binding.matching(kBatches, [&](std::size_t b) { return sameId(batchId, binding.effects()[b].id); }));
    }
    bound.medicineId = global(kMedicines, member(item, "medicineId"));
    if (presentValue(item, "supplierId")) bound.supplierId = global(kParties, member(item, "supplierId"));
    result.push_back(std::move(bound));
  }
  if (paid(command)) {
    binding.slot(QStringLiteral("payment"), binding.matching(kPayments, [&](std::size_t p) {
      return sameId(member(binding.effects()[p].record, "invoiceId"), purchaseId);
    }));
  }
  return result;
}

// One command may settle several invoices, so new payments are taken in effect order as
// "payment.0", "payment.1" and so on. For a customer, each also claims the new receipt of its sale
// under the same number.
PaymentBinding bindPayment(const Json& command, SlotBinding& binding, const GlobalReference& global) {
  PaymentBinding result;
  result.kind = commandKind(command);
  const Json& partyId = member(command, "partyId");
  const Json& invoiceId = member(command, "invoiceId");
  if (!partyId.is_null()) result.partyId = global(kParties, partyId);
  if (!invoiceId.is_null()) result.invoiceId = global(kPurchases, invoiceId);

  const std::vector<std::size_t> payments = binding.rows(kPayments);
  if (payments.empty()) refuse(kIdentityCardinality, QStringLiteral("Payment has no nonzero settlement effects."));
  const bool customer = result.kind == QLatin1String("customer");
  for (std::size_t i = 0; i < payments.size(); ++i) {
    const Json& record = binding.effects()[payments[i]].record;
    // A command without a party needs records without one, since both then read as null. Only when
    // the command names an invoice must each record settle that invoice; otherwise they may
    // differ.
    if (member(record, "partyId") != partyId || (!invoiceId.is_null() && member(record, "invoiceId") != invoiceId) ||
        member(record, "kind") != result.kind.toStdString()) {
      refuse(QStringLiteral("invalidPayment"),
             QStringLiteral("Settlement %1 does not match the payment party/kind.").arg(i));
    }
    const Json& settled = member(record, "invoiceId");
    global(customer ? kSales : kPurchases, settled);
    binding.slot(QStringLiteral("payment.%1").arg(i), payments[i]);
    if (customer) {
      // Receipts claimed by earlier settlements are left out, yet two free ones for the same sale
      // are refused as ambiguous.
      binding.slot(QStringLiteral("receipt.%1").arg(i), binding.matching(kReceipts, [&](std::size_t r) {
        return !binding.isBound(r) && member(binding.effects()[r].record, "saleId") == settled;
      }));
    }
  }
  return result;
}

}  // namespace carvelo::wire
