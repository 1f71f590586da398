#pragma once

#include "core/support/json.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Which records a command creates, proven from its effects: every new record
// the service must produce is named under a fixed slot, so the device and the
// service give it the same global id. Device and service bind with the same
// rules; only the id space of the effects differs (local ids on the device,
// global ids at the service).
namespace carvelo::wire {

// Effects that do not prove what the command creates: a refusal code of the
// translation ("identityCardinalityMismatch", "invalidAllocation", ...) and
// one sentence.
class SlotRefusal : public std::exception {
 public:
  SlotRefusal(QString code, QString message);
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  QString code_;
  QString message_;
  std::string text_;
};

// One record effect of a command, as the slot rules see it.
struct SlotEffect {
  QString collection;  // a wire collection
  QString id;          // the id the command and the records' references use
  QString globalId;
  bool created = false;  // the service does not hold it yet (expected version 0)
  Json record = Json::object();
};

// The global id of the record a command or a record names (wire collection,
// the id as written there); refuses an id it cannot resolve.
using GlobalReference = std::function<QString(QStringView collection, const Json& id)>;

// The slots of one command over its effects. Each call of a binding rule
// either binds or throws SlotRefusal.
class SlotBinding {
 public:
  SlotBinding(QString commandType, std::vector<SlotEffect> effects);

  const QString& commandType() const { return commandType_; }
  const std::vector<SlotEffect>& effects() const { return effects_; }

  // The created effects of a collection, in effect order.
  std::vector<std::size_t> rows(QStringView collection) const;
  // The one created effect of a collection.
  std::size_t single(QStringView collection) const;
  // The one created effect of a collection whose position passes the test.
  std::size_t matching(QStringView collection, const std::function<bool(std::size_t effect)>& test) const;
  // Binds a created effect that no slot names yet.
  void slot(const QString& name, std::size_t effect);
  // Binds the one created effect of a collection; answers it.
  std::size_t one(const QString& name, QStringView collection);

  bool isBound(std::size_t effect) const { return bound_.at(effect); }
  // Refuses a created effect left without a slot, unless its collection
  // needs none.
  void requireSlotted(std::size_t effect) const;

  // Slot name -> global id, in binding order.
  const Json& identities() const { return slots_; }
  std::size_t slotCount() const { return slots_.size(); }

 private:
  QString commandType_;
  std::vector<SlotEffect> effects_;
  std::vector<bool> bound_;
  std::set<std::pair<QString, QString>> boundRecords_;
  Json slots_ = Json::object();
};

// Parties, preferences and reminders are created by a command without a slot.
bool needsSlot(QStringView collection);

// "customer" or "supplier", the command's "kind".
QString commandKind(const Json& command);

// The command's 1 to 20 items, each an object.
const Json& commandItems(const QString& commandType, const Json& command);

// Refuses an effect collection the command type cannot produce.
void requireAllowedEffect(const QString& commandType, const Json& command, QStringView collection);

// The slots of commands that create a fixed set of records: the medicine
// and batch registrations, returns, expenses, reversals and adjustments.
// Sales, purchases and payments bind through their own rules below; the
// other commands create nothing that needs a slot.
void bindFixedSlots(const QString& commandType, const Json& command, SlotBinding& binding);

// A sale item's batches and quantities, as the lines of the sale show them.
struct SaleAllocation {
  QString batchId;  // global
  std::int64_t quantity = 0;
};

struct SaleItemBinding {
  QString medicineId;  // global
  std::vector<SaleAllocation> allocations;
};

struct SaleBinding {
  std::optional<QString> customerId;  // global, when the sale names a party
  std::vector<SaleItemBinding> items;
};

// "invoice", each allocation's line and movement, and "receipt" when paid.
SaleBinding bindSale(const Json& command, SlotBinding& binding, const GlobalReference& global);

struct PurchaseItemBinding {
  QString medicineId;                 // global
  std::optional<QString> batchId;     // global, when the item names an existing batch
  std::optional<QString> supplierId;  // global, when present
};

// "invoice", each item's line, movement and (for a new batch) batch, and
// "payment" when paid. `beforeItem` runs first for each item position.
std::vector<PurchaseItemBinding> bindPurchase(const Json& command, SlotBinding& binding, const GlobalReference& global,
                                              const std::function<void(std::size_t item)>& beforeItem = {});

struct PaymentBinding {
  QString kind;
  std::optional<QString> partyId;    // global
  std::optional<QString> invoiceId;  // global
};

// "payment.<i>" for each settlement and, for a customer, "receipt.<i>".
PaymentBinding bindPayment(const Json& command, SlotBinding& binding, const GlobalReference& global);

}  // namespace carvelo::wire
