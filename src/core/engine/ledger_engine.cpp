/*
 * Applies one ledger command to a snapshot and returns the next snapshot, leaving the old one as
 * it was. LedgerEngine::execute checks the operation key and compares the command's fingerprint
 * with the one stored under that key: a match returns the current snapshot, a difference is
 * refused. Otherwise the Executor overload for the command validates it and collects the changed
 * parts in an Outcome. Finally execute stores the fingerprint in the ledger's command map, so a
 * repeat is recognized, and builds the new ledger and snapshot from the Outcome. A refusal is
 * thrown before anything is returned, so no command is applied in part.
 */
#include "core/engine/ledger_engine.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "core/engine/shop_held_refusals.h"
#include "core/queries/ledger_view.h"
#include "core/records/business_ledger.h"
#include "core/records/calendar.h"
#include "core/records/shown_reference.h"
#include "core/support/errors.h"
#include "core/support/json.h"
#include "core/support/validation_exceptions.h"
#include "core/support/wide_int.h"

namespace carvelo {
namespace {

constexpr qsizetype kMaxKeyLength = 200;
// In minor units: 100000000 is the NPR 1,000,000 named in the refusal, at 100 minor units to the
// rupee.
constexpr std::int64_t kMaxExpenseMinor = 100000000;
constexpr std::int64_t kMaxPaymentMinor = 9000000000000000LL;
constexpr std::int64_t kMaxReturnQuantity = 1000000;

// Files each refusal under the one field "ledger". Since it never returns, callers can use a
// looked-up value right after the test that refuses its absence.
[[noreturn]] void refuse(const QString& message, RefusalCause cause = RefusalCause::commandValues) {
  throw BusinessValidationException(QStringLiteral("ledger"), message, cause);
}

bool blank(const QString& text) { return text.trimmed().isEmpty(); }

// Strictly later: two equal days are not after each other, so a record dated on the reference day
// is accepted.
bool after(const DateTime& day, const DateTime& other) { return day.fieldMicros() > other.fieldMicros(); }

// Oldest first; the id breaks ties so the order never depends on the list.
template <typename Record>
void sortOldestFirst(QList<qsizetype>& positions, const PersistentList<Record>& records) {
  // Sorts positions instead of records, so the callers can still reach each record in its list.
  // Records equal in both date and id keep their incoming order.
  std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
    const Record& left = records.at(a);
    const Record& right = records.at(b);
    if (left.date.fieldMicros() != right.date.fieldMicros()) {
      return left.date.fieldMicros() < right.date.fieldMicros();
    }
    return left.id < right.id;
  });
}

// The fingerprintArray overloads define what counts as the same command. Their tags, element order
// and value forms end up in the stored fingerprints, so changing one makes the repeat of an
// already stored command look like different data.
Json fingerprintArray(const SetReminderStatus& c) {
  return Json::array({"reminder", toStd(c.saleId), toStd(c.status)});
}

Json fingerprintArray(const SavePreferences& c) {
  Json values = Json::object();
  for (const auto& [key, value] : c.values) values[toStd(key)] = toStd(value);
  return Json::array({"preferences", values});
}

Json fingerprintArray(const ReverseOperatingExpense& c) { return Json::array({"reverse", c.index, toStd(c.reason)}); }

// The date goes in as entered, not as the inventory day that the expense is stored with.
Json fingerprintArray(const RecordOperatingExpense& c) {
  return Json::array({"expense", toStd(c.category), toStd(c.description), c.amountMinor, toStd(c.date.toIsoString())});
}

// The restock flag is part of the fingerprint even for a supplier return, where the executor
// ignores it; a repeat must therefore send the same flag.
Json fingerprintArray(const ProcessReturn& c) {
  return Json::array({"return", toStd(c.lineId), toStd(toName(c.kind)), c.quantity, c.restock, toStd(c.reason)});
}

Json fingerprintArray(const RecordPayment& c) {
  Json array = Json::array();
  array.push_back("payment");
  // A missing party keeps its place as null, while a missing invoice is left out: the array has
  // four elements without an invoice and five with one.
  array.push_back(c.partyId ? Json(toStd(*c.partyId)) : Json(nullptr));
  array.push_back(toStd(toName(c.kind)));
  array.push_back(c.amountMinor);
  if (c.invoiceId) array.push_back(toStd(*c.invoiceId));
  return array;
}

Json fingerprintArray(const SaveParty& c) { return Json::array({"party", c.party.toJson()}); }

// The parts of the next snapshot a command changes.
struct Outcome {
  SnapshotChanges snapshot;
  LedgerChanges ledger;
};

// Has one call operator per command type, among which std::visit chooses. Each reads the snapshot
// and returns its changes as an Outcome. The object keeps references to the snapshot, its ledger
// and the key, so it must not outlive the execute call that creates it.
class Executor {
 public:
  Executor(const DashboardSnapshot& snapshot, const QString& key)
      : snapshot_(snapshot),
        ledger_(snapshot.ledger()),
        key_(key),
        referenceDay_(inventoryDay(snapshot.referenceDate())) {}

  Outcome operator()(const SetReminderStatus& c) const {
    const bool known = snapshot_.index().saleIds().contains(c.saleId);
    static const QStringList statuses{QStringLiteral("Pending"), QStringLiteral("Contacted"),
                                      QStringLiteral("Dismissed")};
    if (!known || !statuses.contains(c.status)) refuse(QStringLiteral("Unknown reminder or status."));
    StringMap reminderStatuses = ledger_.reminderStatuses();
    reminderStatuses.insert(c.saleId, c.status);
    Outcome outcome;
    outcome.ledger.reminderStatuses = std::move(reminderStatuses);
    return outcome;
  }

  Outcome operator()(const SavePreferences& c) const {
    static const QStringList keys{
        QStringLiteral("clinic"),         QStringLiteral("address"),       QStringLiteral("pan"),
        QStringLiteral("insurance"),      QStringLiteral("invoiceFooter"), QStringLiteral("invoiceLogo"),
        QStringLiteral("dashboardPeriod")};
    const QString logoKey = QStringLiteral("invoiceLogo");
    for (const auto& [key, value] : c.values) {
      // The logo travels as text inside the settings, hence its far larger limit. Every entry is
      // checked before any is merged, so one bad entry refuses the whole command.
      const qsizetype limit = key == logoKey ? 350000 : 2000;
      if (!keys.contains(key) || value.size() > limit) {
        refuse(QStringLiteral("Unknown preference or excessive text length."));
      }
    }
    const auto logo = c.values.value(logoKey);
    // An empty logo value skips decoding and is accepted.
    if (logo && !logo->isEmpty() && !decodeInvoiceLogo(logo)) {
      refuse(QStringLiteral("Choose a supported local clinic logo."));
    }
    const QString clinicKey = QStringLiteral("clinic");
    // The command's name comes first, then the stored one, then the default. A blank name in the
    // command does not fall back to the stored one but is refused below.
    const QString clinic = c.values.value(clinicKey).value_or(
        ledger_.settings().value(clinicKey).value_or(QStringLiteral("CARVELO Clinic")));
    if (blank(clinic)) refuse(QStringLiteral("Clinic name is required."));
    if (const auto period = c.values.value(QStringLiteral("dashboardPeriod"))) {
      static const QStringList periods{QStringLiteral("daily"), QStringLiteral("monthly"), QStringLiteral("yearly")};
      if (!periods.contains(*period)) refuse(QStringLiteral("Invalid Dashboard period preference."));
    }
    // Starts from the stored settings, so preferences the command doesn't mention keep their
    // values.
    StringMap settings = ledger_.settings();
    for (const auto& [key, value] : c.values) settings.insert(key, value);
    Outcome outcome;
    outcome.ledger.settings = std::move(settings);
    return outcome;
  }

  Outcome operator()(const ReverseOperatingExpense& c) const {
    const auto& expenses = snapshot_.expenses();
    // The index is a position in the expense list; this range test must come before
    // expenses.at(c.index) below.
    if (c.index < 0 || c.index >= expenses.size() || blank(c.reason) || c.reason.size() > 500) {
      refuse(QStringLiteral("Choose an expense and supply a correction reason."));
    }
    for (const auto& reversal : ledger_.reversals()) {
      if (reversal.expenseIndex == c.index) refuse(engine::alreadyReversedMessage(), RefusalCause::shopHolds);
    }
    // The expense itself stays in the list and the reversal only refers to it. Removing it would
    // shift later positions, by which reversals and expense labels find their expenses.
    PersistentList<ExpenseReversal> reversals = ledger_.reversals();
    reversals.append(
        ExpenseReversal{key_, c.reason.trimmed(), c.index, expenses.at(c.index).amountMinor, referenceDay_});
    Outcome outcome;
    outcome.ledger.reversals = std::move(reversals);
    return outcome;
  }

  Outcome operator()(const RecordOperatingExpense& c) const {
    const DateTime expenseDay = inventoryDay(c.date);
    // The lengths are measured before trimming, so outer blanks count towards the limits although
    // they are not stored.
    if (c.amountMinor < 1 || c.amountMinor > kMaxExpenseMinor || blank(c.category) || c.category.size() > 100 ||
        blank(c.description) || c.description.size() > 1000) {
      refuse(QStringLiteral("Enter a category, description and positive amount within NPR 1,000,000."));
    }
    if (after(expenseDay, referenceDay_) || expenseDay.year() < 1900) {
      refuse(QStringLiteral("Expense date cannot be in the future or before 1900."));
    }
    PersistentList<Expense> expenses = snapshot_.expenses();
    // Must be taken before the append: with four expenses stored, the new one lands at position 4
    // and its label goes under "4".
    const QString position = QString::number(expenses.size());
    expenses.append(Expense{expenseDay, c.amountMinor});
    StringMap labels = ledger_.expenseLabels();
    labels.insert(position, c.category.trimmed() + QStringLiteral(" \u00B7 ") + c.description.trimmed());
    Outcome outcome;
    outcome.snapshot.expenses = std::move(expenses);
    outcome.ledger.expenseLabels = std::move(labels);
    return outcome;
  }

  Outcome operator()(const ProcessReturn& c) const {
    if (c.quantity < 1 || c.quantity > kMaxReturnQuantity || blank(c.reason) || c.reason.size() > 500) {
      refuse(QStringLiteral("Enter a positive return quantity and an audit reason."));
    }
    const bool customer = c.kind == PartyKind::customer;
    // The kind decides which list is searched, so a sale line's id is not found for a supplier
    // return.
    const auto line = customer ? findLine(snapshot_.saleLines(), snapshot_.index().saleLineIds(), c.lineId)
                               : findLine(snapshot_.purchaseLines(), snapshot_.index().purchaseLineIds(), c.lineId);
    if (!line) refuse(QStringLiteral("Original confirmed transaction line not found."));
    if (after(inventoryDay(line->date), referenceDay_)) {
      refuse(QStringLiteral("Cannot return a future transaction."));
    }
    Int128 already = 0;
    for (const auto& ret : ledger_.returns()) {
      // The kind has to match as well, since sale and purchase lines are separate lists and a
      // return on one must not use up the other.
      if (ret.lineId == c.lineId && ret.kind == c.kind) already += ret.quantity;
    }
    // Beyond the line itself no state of the shop could take it; beyond what earlier returns left, another
    // device returned first.
    if (line->quantity < c.quantity) refuse(engine::returnBeyondRemainingMessage());
    // For a line of 10 with 7 already returned, 11 is refused above as impossible, 4 is refused
    // here because 7 + 4 exceeds 10, and 3 passes.
    if (static_cast<Int128>(line->quantity) < already + c.quantity) {
      refuse(engine::returnBeyondRemainingMessage(), RefusalCause::shopHolds);
    }
    const auto& batches = snapshot_.batches();
    const qsizetype batchAt = snapshot_.index().batchIds().first(line->batchId).value_or(-1);
    if (batchAt < 0) refuse(QStringLiteral("Original batch not found."), RefusalCause::unknownRecord);
    const MedicineBatch& batch = batches.at(batchAt);
    // A batch without a supplier id passes; one that names a supplier needs that supplier in the
    // snapshot's list.
    if (!customer && batch.supplierId) {
      const auto& suppliers = snapshot_.suppliers();
      const bool recorded =
          std::any_of(suppliers.cbegin(), suppliers.cend(), [&](const auto& s) { return s.id == *batch.supplierId; });
      if (!recorded) refuse(QStringLiteral("The original batch has no recorded supplier."));
    }

    // The optional lets the quote be built inside the try block and read after it, when the return
    // record takes its amounts.
    std::optional<ReturnQuote> quote;
    try {
      quote.emplace(snapshot_, *line, c.kind, c.quantity);
    } catch (const ArgumentError&) {
      // Only a stored line of no units gets here; it has nothing to return.
      refuse(engine::returnBeyondRemainingMessage());
    }

    // A supplier return always takes stock out, whatever the command's flag says; the flag matters
    // for customers only.
    const bool restock = customer ? c.restock : true;
    // Only a negative number of days counts as expired, so a batch with 0 days left can still be
    // restocked. Expired goods can be returned when the command doesn't ask for restocking.
    if (customer && restock && batch.remainingDays(referenceDay_) < 0) {
      refuse(QStringLiteral("Expired customer returns cannot be restocked. Record them as not restocked."));
    }
    // The line may allow more than the shelf still holds: of 10 bought, 8 may be sold since, and
    // then a return of 3 fails against the 2 left.
    if (!customer && batch.quantity < c.quantity) {
      refuse(QStringLiteral("Insufficient physical stock for this supplier return."), RefusalCause::shortStock);
    }

    const QString reason = c.reason.trimmed();
    PersistentList<LedgerReturn> returns = ledger_.returns();
    returns.append(LedgerReturn{key_, line->id, line->medicineId, line->batchId, line->invoiceId, reason, c.kind,
                                c.quantity, quote->amountMinor(), quote->cashMinor(), customer ? c.restock : false,
                                referenceDay_});
    Outcome outcome;
    outcome.ledger.returns = std::move(returns);

    // For 3 units, a supplier return gives -3, a restocked customer return +3 and one not
    // restocked 0. With 0, batches and movements stay untouched and only the return is recorded.
    const std::int64_t change = !customer ? -c.quantity : (restock ? c.quantity : 0);
    if (change != 0) {
      PersistentList<MedicineBatch> nextBatches = batches;
      // The quantity and the confirmed movement below must change by the same amount; otherwise
      // the batch no longer equals its history and validateInventory refuses the snapshot.
      nextBatches[batchAt].quantity += change;
      PersistentList<StockMovement> movements = snapshot_.stockMovements();
      const QString reference = returnMovementReference(customer, line->reference, reason);
      movements.append(StockMovement{QStringLiteral("return:") + key_, referenceDay_, reference, line->medicineId,
                                     line->batchId, MovementKind::adjustment, change, std::nullopt, 0,
                                     ConfirmationStatus::confirmed});
      outcome.snapshot.batches = std::move(nextBatches);
      outcome.snapshot.stockMovements = std::move(movements);
    }
    return outcome;
  }

  Outcome operator()(const RecordPayment& c) const {
    if (c.amountMinor < 1 || c.amountMinor > kMaxPaymentMinor) {
      refuse(QStringLiteral("Enter a positive payment amount."));
    }
    const LedgerView view(snapshot_);
    // The party is looked up within the command's kind, so a supplier's id does not count as a
    // customer. Without an invoice the party must be found.
    const std::optional<Party> party = c.partyId ? view.party(c.kind, *c.partyId) : std::optional<Party>();
    const auto& purchases = snapshot_.purchases();
    qsizetype purchaseAt = -1;
    if (!c.invoiceId) {
      if (!party) refuse(QStringLiteral("Unknown customer or supplier."));
    } else {
      purchaseAt = snapshot_.index().purchaseIds().first(*c.invoiceId).value_or(-1);
      if (purchaseAt < 0) refuse(QStringLiteral("Purchase invoice not found."));
    }

    // A customer's sales and their returns are gathered once and serve both
    // the outstanding balance and the allocation.
    const bool customer = c.kind == PartyKind::customer;
    QList<qsizetype> customerSales;
    if (customer && party) customerSales = view.salesOfCustomer(party->id);
    const auto balanceOf = [&](const Sale& sale) { return saleBalanceWith(sale, view.returnTotals(sale.id)); };
    // Without repeated purchase ids, the supplier's own purchases stand for
    // the walk over every purchase.
    const SnapshotIndex::Ids& purchaseIds = snapshot_.index().purchaseIds();

    const std::optional<QString> partyId = party ? std::optional<QString>(party->id) : std::optional<QString>();
    // What each purchase owes the paying supplier (or no supplier), built once
    // for the balance check and the allocation.
    QHash<QString, std::int64_t> purchaseBalances;
    if (!customer) purchaseBalances = view.supplierPurchaseBalances(partyId);

    Int128 outstanding = 0;
    if (c.invoiceId) {
      outstanding = view.supplierPurchaseBalance(*c.invoiceId, std::nullopt);
    } else if (customer) {
      for (const qsizetype at : customerSales) {
        const Sale& sale = snapshot_.sales().at(at);
        if (view.asOf(sale.date)) outstanding += balanceOf(sale);
      }
    } else {
      // The supplier's balance: its purchases up to the day.
      if (!purchaseIds.duplicates) {
        for (auto it = purchaseBalances.cbegin(); it != purchaseBalances.cend(); ++it) {
          const auto at = purchaseIds.first(it.key());
          if (at && view.asOf(purchases.at(*at).date)) outstanding += *it;
        }
      } else {
        for (const Purchase& purchase : purchases) {
          if (view.asOf(purchase.date)) outstanding += purchaseBalances.value(purchase.id, 0);
        }
      }
    }
    // Paying the exact balance is allowed: with 500 outstanding, 500 passes and 501 is refused.
    if (c.amountMinor > outstanding) {
      refuse(engine::overpaymentMessage(), RefusalCause::shopHolds);
    }

    // The part of the payment not yet placed. Both allocation loops count it down, and it must
    // reach 0 by the end.
    std::int64_t remaining = c.amountMinor;
    QList<LedgerPayment> newPayments;
    // Numbers the parts by how many exist before the append: key "k" gives "k:0", then "k:1".
    const auto paymentId = [&] { return key_ + QLatin1Char(':') + QString::number(newPayments.size()); };
    Outcome outcome;

    if (!customer) {
      QList<qsizetype> candidates;
      if (c.invoiceId) {
        candidates.append(purchaseAt);
      } else {
        // Purchases that owe nothing take no part; leaving them out keeps
        // the sort small.
        if (!purchaseIds.duplicates) {
          for (auto it = purchaseBalances.cbegin(); it != purchaseBalances.cend(); ++it) {
            const auto at = purchaseIds.first(it.key());
            if (at && *it > 0) candidates.append(*at);
          }
          // A QHash yields its entries in no fixed order. Restoring list order first lets the
          // stable sort below treat ties just as the branch that walks the list does.
          std::sort(candidates.begin(), candidates.end());
        } else {
          for (qsizetype i = 0; i < purchases.size(); ++i) {
            if (purchaseBalances.value(purchases.at(i).id, 0) > 0) candidates.append(i);
          }
        }
        sortOldestFirst(candidates, purchases);
      }
      for (const qsizetype at : candidates) {
        if (remaining == 0) break;
        const Purchase& purchase = purchases.at(at);
        // Fills the oldest purchase first: a payment of 500 against balances of 300 and 400 gives
        // parts of 300 and 200.
        const std::int64_t part = std::min(remaining, purchaseBalances.value(purchase.id, 0));
        // A purchase named by the command was not filtered by balance, so it can get here owing
        // nothing.
        if (part <= 0) continue;
        newPayments.append(LedgerPayment{paymentId(), purchase.id, partyId, part, referenceDay_, PartyKind::supplier});
        remaining -= part;
      }
    } else {
      sortOldestFirst(customerSales, snapshot_.sales());
      PersistentList<Sale> sales;
      PersistentList<CashReceipt> receipts;
      QList<qsizetype> touched;
      for (const qsizetype at : customerSales) {
        if (remaining == 0) break;
        const Sale& sale = snapshot_.sales().at(at);
        const std::int64_t open = balanceOf(sale);
        const std::int64_t part = std::min(remaining, open);
        if (part <= 0) continue;
        // The lists are taken over at the first part placed, and this must happen before sales[at]
        // is changed. An empty `touched` marks that moment.
        if (touched.isEmpty()) {
          sales = snapshot_.sales();
          receipts = snapshot_.receipts();
        }
        // Raises the copy only; snapshot_.sales() keeps the earlier amount, which the sale-cash
        // entries below still need.
        sales[at].paidMinor += part;
        // Each sale that takes a part gets its own receipt and ledger payment, so a payment spread
        // over two sales leaves two of each.
        receipts.append(CashReceipt{referenceDay_, part, sale.id});
        newPayments.append(LedgerPayment{paymentId(), sale.id, partyId, part, referenceDay_, PartyKind::customer});
        touched.append(at);
        remaining -= part;
      }
      if (remaining == 0 && !touched.isEmpty()) {
        // Keep the amount paid at confirmation once later payments raise it.
        std::sort(touched.begin(), touched.end());
        // Shares the map with the operation fingerprints. It is handed on in the Outcome, where
        // execute adds this command's fingerprint to it.
        StringMap commands = ledger_.commands();
        for (const qsizetype at : touched) {
          // Read from the old snapshot on purpose: a sale with 200 paid that now receives 300 is
          // noted as "200", while the new snapshot shows 500.
          const Sale& sale = snapshot_.sales().at(at);
          const QString cashKey = QStringLiteral("sale-cash:") + sale.id;
          // A second later payment finds the entry present and leaves it; overwriting would
          // replace the amount paid at confirmation with one already raised.
          if (!commands.contains(cashKey)) commands.insert(cashKey, QString::number(sale.paidMinor));
        }
        outcome.ledger.commands = std::move(commands);
        outcome.snapshot.sales = std::move(sales);
        outcome.snapshot.receipts = std::move(receipts);
      }
    }
    // The outstanding check and the allocation work out balances separately, so a rest can remain.
    // The throw then discards the whole Outcome, including parts already placed.
    if (remaining != 0) refuse(QStringLiteral("Payment allocation does not reconcile."));

    PersistentList<LedgerPayment> payments = ledger_.payments();
    payments.append(newPayments);
    outcome.ledger.payments = std::move(payments);
    return outcome;
  }

  Outcome operator()(const SaveParty& c) const {
    const Party& party = c.party;
    if (blank(party.id) || blank(party.name) || party.name.size() > 200 || party.phone.size() > 100 ||
        party.address.size() > 1000) {
      refuse(QStringLiteral("Enter a name (up to 200 characters) and valid contact lengths."));
    }
    const LedgerView view(snapshot_);
    // Names are compared trimmed and in lower case, within the same kind only. The party's own id
    // is exempt, so its contact details can be saved again under an unchanged name.
    const QString nameKey = party.name.trimmed().toLower();
    for (const auto& existing : view.parties(party.kind)) {
      if (existing.id != party.id && existing.name.trimmed().toLower() == nameKey) {
        refuse(engine::partyNameTakenMessage(), RefusalCause::shopHolds);
      }
    }
    const PartyKind other = party.kind == PartyKind::customer ? PartyKind::supplier : PartyKind::customer;
    // One id must not stand for both a customer and a supplier, even though the two may share a
    // name.
    if (view.party(other, party.id)) {
      refuse(QStringLiteral("Party identifier belongs to a different kind."));
    }

    const QString name = party.name.trimmed();
    PersistentList<Party> parties;
    // An existing party is replaced, not edited in place: its old record is left out and the new
    // one goes to the end of the list.
    for (const auto& existing : ledger_.parties()) {
      if (existing.id != party.id) parties.append(existing);
    }
    parties.append(Party{party.id, name, party.phone.trimmed(), party.address.trimmed(), party.kind});
    Outcome outcome;
    outcome.ledger.parties = std::move(parties);
    // Suppliers are also kept in the snapshot's own list, with id and name alone. ProcessReturn
    // looks there for a batch's supplier, so both lists have to change together.
    if (party.kind == PartyKind::supplier) {
      PersistentList<DemoSupplier> suppliers;
      for (const auto& supplier : snapshot_.suppliers()) {
        if (supplier.id != party.id) suppliers.append(supplier);
      }
      suppliers.append(DemoSupplier{party.id, name});
      outcome.snapshot.suppliers = std::move(suppliers);
    }
    return outcome;
  }

 private:
  // The first confirmed line with the id; the index finds it directly
  // unless some line id repeats.
  template <typename Line>
  static std::optional<TransactionLine> findLine(const PersistentList<Line>& lines, const SnapshotIndex::Ids& ids,
                                                 const QString& id) {
    if (!ids.duplicates) {
      const auto at = ids.first(id);
      // With unique ids, an unconfirmed hit settles the search. With repeated ids a later line may
      // be the confirmed one, so the loop below keeps looking.
      if (!at || lines.at(*at).status != ConfirmationStatus::confirmed) return std::nullopt;
      // Copies just the TransactionLine part, which gives sale and purchase lines one common type
      // for ProcessReturn.
      return static_cast<const TransactionLine&>(lines.at(*at));
    }
    for (const auto& line : lines) {
      if (line.id == id && line.status == ConfirmationStatus::confirmed) {
        return static_cast<const TransactionLine&>(line);
      }
    }
    return std::nullopt;
  }

  const DashboardSnapshot& snapshot_;
  const BusinessLedger& ledger_;
  const QString& key_;
  DateTime referenceDay_;
};

}  // namespace

// The operation key is left out, since the fingerprint is stored under it and compared with that
// of a later command using the same key.
QString LedgerEngine::fingerprint(const LedgerCommand& command) {
  const Json array = std::visit([](const auto& c) { return fingerprintArray(c); }, command);
  return fromStd(array.dump());
}

SnapshotPtr LedgerEngine::execute(const LedgerCommand& command) const {
  const QString& key = ledgerCommandKey(command);
  if (blank(key) || key.size() > kMaxKeyLength) {
    refuse(QStringLiteral("Supply a stable operation identifier."));
  }
  const QString print = fingerprint(command);
  const BusinessLedger& ledger = snapshot_->ledger();
  // Must run before the executor: a repeated expense reversal, for example, would otherwise be
  // refused as already reversed instead of returning the current snapshot.
  if (const auto stored = ledger.commands().value(key)) {
    if (*stored == print) return snapshot_;
    refuse(QStringLiteral("Operation identifier was already used for different data."));
  }

  Outcome outcome = std::visit(Executor(*snapshot_, key), command);

  // A customer payment may already have added sale-cash entries to the map. Starting from the
  // ledger's own map in that case would lose them.
  StringMap commands = outcome.ledger.commands ? std::move(*outcome.ledger.commands) : ledger.commands();
  commands.insert(key, print);
  outcome.ledger.commands = std::move(commands);
  // The ledger needs its final command map before it is copied, because the new snapshot takes
  // over this ledger as it stands.
  outcome.snapshot.ledger = ledger.copyWith(std::move(outcome.ledger));
  return snapshot_->copyWith(std::move(outcome.snapshot));
}

}  // namespace carvelo
