/*
 * Collects and locks the stored records that one command needs. loadWorkingSet seeds a loader with
 * the records named by the expected versions, then runs the function that needsLoaders holds for
 * the command type, and finally calls closed, which follows references until nothing new appears.
 * Records reach the set through add, which keeps one copy per collection and id and queues each
 * new one for the reference pass. Members the type-specific functions find missing are skipped,
 * since judging the command is not their task.
 */
#include "service/ledger/working_set.h"

#include "ledger_wire/collections.h"
#include "ledger_wire/record_references.h"
#include "ledger_wire/wire_records.h"

#include <map>
#include <set>
#include <utility>

namespace carvelo::service {
namespace {

using RecordKey = std::pair<std::string, std::string>;

// held_ owns the records gathered so far, and pending_ lists those whose references have not been
// followed yet. Each pending key is also in held_, which closed relies on when it calls at. The
// store is kept by reference and must outlive the loader.
class WorkingSetLoader {
 public:
  WorkingSetLoader(LedgerStore& store, std::string shopId) : store_(store), shopId_(std::move(shopId)) {}

  // The first copy of a record wins and a repeat is not queued again. That is what ends the loop
  // in closed, even when two records name each other.
  void add(std::vector<StoredLedgerRecord> records) {
    for (StoredLedgerRecord& record : records) {
      RecordKey key{record.collection, record.recordId};
      if (held_.contains(key)) continue;
      // The key is copied into the queue before it is moved into the map below; the other way
      // round would queue an emptied key.
      pending_.push_back(key);
      held_.emplace(std::move(key), std::move(record));
    }
  }

  // Skips ids already held, so they are not requested again. Ids repeated within one call, such as
  // two sale items of the same medicine, are both passed on, and add drops any second copy.
  void addIds(QStringView collection, const std::vector<std::string>& ids) {
    std::vector<std::string> missing;
    for (const std::string& id : ids) {
      if (!held_.contains({toStd(collection.toString()), id})) missing.push_back(id);
    }
    add(store_.lockByIds(shopId_, toStd(collection.toString()), missing));
  }

  // Adds what the held records name, and what must stand beside an invoice or a line for the snapshot to
  // reconcile (an invoice's lines, payments, returns and receipts; a line's movements and returns), until
  // nothing new comes in.
  std::vector<StoredLedgerRecord> closed() {
    // Each round reads only the records that arrived in the one before. If a line names its sale,
    // the first round brings the sale, and the second brings that sale's other lines and payments,
    // which are then read in turn.
    while (!pending_.empty()) {
      // Sorted and without duplicates, so ten records that name the same medicine lead to one id
      // in one lockByIds call per collection.
      std::map<std::string, std::set<std::string>> named;
      std::vector<std::string> invoices;
      std::vector<std::string> lines;
      for (const RecordKey& key : pending_) {
        const Json record = parseJson(held_.at(key).record);
        const QString collection = fromStd(key.first);
        for (const char* member : wire::referenceMembers()) {
          const std::string* id = textMember(record, member);
          if (!id) continue;
          // The target depends on the record as well as the member, because the same member name
          // can point to different collections.
          const std::string target = toStd(wire::referencedCollection(collection, member, record).toString());
          if (!held_.contains({target, *id})) named[target].insert(*id);
        }
        // A reversal is read through the expense it names, which no general reference member covers.
        if (collection == wire::kReversals) {
          const std::string* expense = textMember(record, "expenseId");
          if (expense && !held_.contains({toStd(wire::kExpenses.toString()), *expense})) {
            named[toStd(wire::kExpenses.toString())].insert(*expense);
          }
        }
        // Invoices and lines need records that point at them, which reading their own members
        // cannot find, so their ids are set aside for the two queries below.
        if (collection == wire::kSales || collection == wire::kPurchases) invoices.push_back(key.second);
        if (collection == wire::kSaleLines || collection == wire::kPurchaseLines) lines.push_back(key.second);
      }
      // Must come after the loop over pending_ and before the adds: they queue the next round's
      // keys, which a later clear would lose, leaving their references unread.
      pending_.clear();
      for (const auto& [collection, ids] : named) {
        add(store_.lockByIds(shopId_, collection, std::vector<std::string>(ids.begin(), ids.end())));
      }
      add(store_.lockOfInvoices(shopId_, invoices));
      add(store_.lockOfLines(shopId_, lines));
    }
    // The map's order gives the result its (collection, id) order. The records are moved out, so
    // the loader is spent and closed must be its last call.
    std::vector<StoredLedgerRecord> records;
    records.reserve(held_.size());
    for (auto& [key, record] : held_) records.push_back(std::move(record));
    return records;
  }

  // Lets the functions below run their own store queries and hand the results to add.
  LedgerStore& store() { return store_; }
  const std::string& shopId() const { return shopId_; }

 private:
  LedgerStore& store_;
  std::string shopId_;
  std::map<RecordKey, StoredLedgerRecord> held_;
  std::vector<RecordKey> pending_;
};

// Names and invoice numbers are looked up by this derived key rather than by the raw text, so
// spellings that share a key are found together.
std::string searchKey(const std::string& text) { return toStd(wire::wireSearchKey(fromStd(text))); }

// A draft's supplier and, for a medicine draft, the medicines of its name.
void loadDraftNeeds(WorkingSetLoader& loader, const Json& command, const char* draftName) {
  const auto draft = command.find(draftName);
  if (draft == command.end() || !draft->is_object()) return;
  if (const std::string* supplier = textMember(*draft, "supplierId")) loader.addIds(wire::kParties, {*supplier});
  if (const std::string* name = textMember(*draft, "name")) {
    loader.add(loader.store().lockByNameKey(loader.shopId(), "medicines", searchKey(*name)));
  }
}

// A medicine and every batch of it, whose numbers a new batch must not repeat.
void loadMedicineWithBatches(WorkingSetLoader& loader, const Json& command) {
  if (const std::string* medicine = textMember(command, "medicineId")) {
    loader.addIds(wire::kMedicines, {*medicine});
    loader.add(loader.store().lockBatchesOf(loader.shopId(), *medicine));
  }
}

// Only stocked batches are fetched here, in contrast to a purchase or edit, which needs all
// batches of a medicine to compare numbers. The invoice lookup finds a sale already using that
// number.
void loadSaleNeeds(WorkingSetLoader& loader, const Json& command) {
  std::vector<std::string> medicines;
  if (const auto items = command.find("items"); items != command.end() && items->is_array()) {
    for (const Json& item : *items) {
      if (const std::string* id = textMember(item, "medicineId")) medicines.push_back(*id);
    }
  }
  loader.addIds(wire::kMedicines, medicines);
  loader.add(loader.store().lockStockedBatches(loader.shopId(), medicines));
  if (const std::string* customer = textMember(command, "customerId")) loader.addIds(wire::kParties, {*customer});
  if (const std::string* invoice = textMember(command, "invoice")) {
    loader.add(loader.store().lockByInvoiceKey(loader.shopId(), "sales", searchKey(*invoice)));
  }
}

// Every batch of the items' medicines (a new batch must not repeat a number), the items' suppliers and any
// purchase with the invoice key.
void loadPurchaseNeeds(WorkingSetLoader& loader, const Json& command) {
  if (const auto items = command.find("items"); items != command.end() && items->is_array()) {
    for (const Json& item : *items) {
      if (!item.is_object()) continue;
      if (const std::string* medicine = textMember(item, "medicineId")) {
        loader.addIds(wire::kMedicines, {*medicine});
        loader.add(loader.store().lockBatchesOf(loader.shopId(), *medicine));
      }
      if (const std::string* batch = textMember(item, "batchId")) loader.addIds(wire::kBatches, {*batch});
      if (const std::string* supplier = textMember(item, "supplierId")) loader.addIds(wire::kParties, {*supplier});
    }
  }
  if (const std::string* invoice = textMember(command, "invoice")) {
    loader.add(loader.store().lockByInvoiceKey(loader.shopId(), "purchases", searchKey(*invoice)));
  }
}

// A customer's sales with something open; a supplier's purchases through their lines, or the one named.
void loadPaymentNeeds(WorkingSetLoader& loader, const Json& command) {
  // A named invoice takes precedence, and then the party's other invoices are not sought. For a
  // supplier only the lines are locked here, and closed brings in the purchases they name. A
  // missing kind compares unequal to "supplier" and so is treated as a customer.
  const std::string* party = textMember(command, "partyId");
  if (party) loader.addIds(wire::kParties, {*party});
  if (const std::string* invoice = textMember(command, "invoiceId")) {
    loader.addIds(wire::kPurchases, {*invoice});
  } else if (party && command.value("kind", Json()) == "supplier") {
    loader.add(loader.store().lockSupplierLines(loader.shopId(), *party));
  } else if (party) {
    loader.add(loader.store().lockOpenSales(loader.shopId(), {*party}));
  }
}

// The id and the name may lead to the same party, which add keeps once. A party found by name
// under another id is loaded too, so a clash of names can be seen.
void loadPartyNeeds(WorkingSetLoader& loader, const Json& command) {
  const auto party = command.find("party");
  if (party == command.end() || !party->is_object()) return;
  if (const std::string* id = textMember(*party, "id")) loader.addIds(wire::kParties, {*id});
  if (const std::string* name = textMember(*party, "name")) {
    loader.add(loader.store().lockByNameKey(loader.shopId(), "parties", searchKey(*name)));
  }
}

// The command gives a place in the list, not an id, so the expense is fetched first to learn the
// id by which its reversals are found. If nothing stands at that place, nothing is added.
void loadReversalNeeds(WorkingSetLoader& loader, const Json& command) {
  const auto index = command.find("index");
  if (index == command.end() || !index->is_number_integer()) return;
  const std::vector<StoredLedgerRecord> expense =
      loader.store().lockExpenseAt(loader.shopId(), index->get<std::int64_t>());
  for (const StoredLedgerRecord& record : expense) {
    loader.add(loader.store().lockReversalsOfExpense(loader.shopId(), record.recordId));
  }
  loader.add(expense);
}

using NeedsLoader = void (*)(WorkingSetLoader& loader, const Json& command);

// Built once, on first use. The lambdas capture nothing, which lets them convert to plain function
// pointers. A type with no entry, such as expense.record, gets only the records its expected
// versions name and their closure.
const std::map<std::string, NeedsLoader>& needsLoaders() {
  static const std::map<std::string, NeedsLoader> loaders = {
      {"medicine.register",
       [](WorkingSetLoader& loader, const Json& command) {
         loadDraftNeeds(loader, command, "medicine");
         loadDraftNeeds(loader, command, "batch");
       }},
      {"medicine.edit",
       [](WorkingSetLoader& loader, const Json& command) {
         loadMedicineWithBatches(loader, command);
         loadDraftNeeds(loader, command, "medicine");
       }},
      {"batch.register",
       [](WorkingSetLoader& loader, const Json& command) {
         loadMedicineWithBatches(loader, command);
         loadDraftNeeds(loader, command, "batch");
       }},
      {"sale.confirm", loadSaleNeeds},
      {"purchase.confirm", loadPurchaseNeeds},
      {"stock.adjust",
       [](WorkingSetLoader& loader, const Json& command) {
         if (const std::string* batch = textMember(command, "batchId")) loader.addIds(wire::kBatches, {*batch});
       }},
      {"payment.record", loadPaymentNeeds},
      {"party.save", loadPartyNeeds},
      {"reminder.status",
       [](WorkingSetLoader& loader, const Json& command) {
         // A reminder is stored under the id of its sale, so one id fetches both.
         if (const std::string* sale = textMember(command, "saleId")) {
           loader.addIds(wire::kSales, {*sale});
           loader.addIds(wire::kReminders, {*sale});
         }
       }},
      {"preferences.save",
       [](WorkingSetLoader& loader, const Json&) {
         loader.addIds(wire::kPreferences, {toStd(wire::kShopRecordId.toString())});
       }},
      {"return.record",
       [](WorkingSetLoader& loader, const Json& command) {
         // The kind chooses the collection of the line; anything other than "supplier" means a
         // sale line. The invoice and earlier returns then follow through closed.
         const bool supplier = command.value("kind", Json()) == "supplier";
         if (const std::string* line = textMember(command, "lineId")) {
           loader.addIds(supplier ? wire::kPurchaseLines : wire::kSaleLines, {*line});
         }
       }},
      {"expense.reverse", loadReversalNeeds},
  };
  return loaders;
}

}  // namespace

// The three payload members are read with at, so a missing one throws here, except that "command"
// is read only for a type with an entry. Only the keys of expectedVersions are used; the versions
// themselves are not compared here.
std::vector<StoredLedgerRecord> loadWorkingSet(LedgerStore& store, const std::string& shopId, const Json& payload) {
  WorkingSetLoader loader(store, shopId);
  std::vector<std::string> keys;
  for (const auto& [key, version] : payload.at("expectedVersions").items()) keys.push_back(key);
  loader.add(store.lockByReferenceKeys(shopId, keys));
  const auto needs = needsLoaders().find(payload.at("commandType").get<std::string>());
  if (needs != needsLoaders().end()) needs->second(loader, payload.at("command"));
  return loader.closed();
}

}  // namespace carvelo::service
