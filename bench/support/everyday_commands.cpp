/*
 * Builds a fixed list of closures, each of which picks its records from the snapshot only when it
 * is called. The order matters: the edit looks up the medicine by the name registration gave it,
 * the added batch looks for the edited name, and the reversal takes the last expense. The round
 * number flows into keys, names and serials, which keeps one round's commands apart from
 * another's. A step without a match returns nothing, but those built on the purchase and payment
 * searches can throw instead.
 */
#include "support/everyday_commands.h"

#include "support/bench_commands.h"

#include "core/records/calendar.h"

namespace carvelo::bench {
namespace {

// One unit each of the first two medicines with a batch to sell from today.
CreateSaleCommand counterSale(const DashboardSnapshot& s, const QString& key) {
  CreateSaleCommand sale;
  sale.idempotencyKey = key;
  sale.invoice = QStringLiteral("ROWS-") + key;
  sale.customer = QStringLiteral("Walk-in");
  const DateTime day = inventoryDay(s.referenceDate());
  // Remembers the medicines already taken, so two batches of one medicine do not become two items.
  QStringList chosen;
  for (const MedicineBatch& batch : s.batches()) {
    if (!batch.medicineId || chosen.contains(*batch.medicineId) || !batch.isAvailableAt(day) ||
        batch.manufacturedAt.dayNumber() > day.dayNumber()) {
      continue;
    }
    chosen.append(*batch.medicineId);
    // The price is a fixed 500 and not the medicine's own, which lets the paid sum be worked out
    // from the item count: two items make 1000.
    sale.items.append(SaleItem{*batch.medicineId, 1, 500});
    if (chosen.size() == 2) break;
  }
  sale.paidMinor = 500 * sale.items.size();
  return sale;
}

// A name of round 0, suffixed in later rounds.
QString inRound(const QString& name, int round, QLatin1String separator = QLatin1String(" r")) {
  // In round 2 a name becomes "Rowsamol 500 mg r2" and, with the other separator, a key becomes
  // "rows-party-r2".
  return round == 0 ? name : name + separator + QString::number(round);
}

// After the first round pays every balance, returns have lowered the ones
// left below what the payment commands count; a small sum stays within them.
RecordPayment laterRoundsPayLittle(RecordPayment payment, int round) {
  // A payment of 2500 becomes 100 in a later round, while one of 60 stays 60.
  if (round > 0) payment.amountMinor = std::min<std::int64_t>(payment.amountMinor, 100);
  return payment;
}

}  // namespace

std::vector<EverydayStep> everydaySteps(int round) {
  // Rounds lie 100 apart, so the serials 9003 to 9005 of round 0 become 9203 to 9205 in round 2
  // and do not meet.
  const std::int64_t serial = 100 * round;
  const QString soldName = inRound(QStringLiteral("Rowsamol 500 mg"), round);
  const QString editedName = inRound(QStringLiteral("Rowsamol 650 mg"), round);
  // Captures the round by value, and the steps below copy this lambda and the names in turn,
  // because they are called after this function has returned.
  const auto key = [round](const char* name) { return inRound(QLatin1String(name), round, QLatin1String("-r")); };
  const DateTime made = DateTime::utc(2026, 1, 5);
  const DateTime expires = DateTime::utc(2028, 12, 31);
  return {
      [key](const DashboardSnapshot& s) -> std::optional<LocalCommand> { return counterSale(s, key("9001")); },
      [key, round](const DashboardSnapshot&) -> std::optional<LocalCommand> {
        Party party{key("customer-rows-1"), inRound(QStringLiteral("Rows Customer"), round),
                    QStringLiteral("9811111111"), QStringLiteral("Lalitpur"), PartyKind::customer};
        return LedgerCommand(SaveParty{key("rows-party"), party});
      },
      [key](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        CreateSaleCommand sale = counterSale(s, key("9002"));
        // Takes the first party of the customer kind. Once the step before has been written there
        // is one to find, even in a shop that had none.
        for (const Party& party : s.ledger().parties()) {
          if (party.kind != PartyKind::customer) continue;
          sale.customerId = party.id;
          sale.customer = party.name;
          break;
        }
        // Replaces the full payment set by counterSale, so the sale stays open and can count
        // towards the customer payment step further down.
        sale.paidMinor = 0;
        sale.discountMinor = 1;
        sale.invoiceDetails = StringMap{{QStringLiteral("clinic"), QStringLiteral("Rows Clinic")},
                                        {QStringLiteral("customerPhone"), QStringLiteral("9800000000")}};
        return sale;
      },
      [serial](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        CreatePurchaseCommand purchase = withSerial(purchaseCommand(s), 9003 + serial);
        // purchaseCommand sets no paid sum; this step puts 100 down on the delivery.
        purchase.paidMinor = 100;
        return purchase;
      },
      [key](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        for (const MedicineBatch& batch : s.batches()) {
          // Taking one unit from a batch of at least 3 leaves 2 or more in stock.
          if (batch.quantity > 2) {
            return AdjustStockCommand{key("rows-adjust"), batch.id, -1, QStringLiteral("Damaged strip"), true};
          }
        }
        return std::nullopt;
      },
      [made, expires, soldName](const DashboardSnapshot&) -> std::optional<LocalCommand> {
        RegisterMedicineCommand command;
        command.medicine.name = soldName;
        command.medicine.generic = QStringLiteral("Paracetamol");
        command.medicine.manufacturer = QStringLiteral("Rows Labs");
        command.medicine.category = QStringLiteral("Analgesic");
        command.medicine.currentSellingPriceMinor = 250;
        command.medicine.mrpMinor = 300;
        command.medicine.lowStockThreshold = 5;
        // The lot number can stay RW-1 in every round because each round registers a medicine
        // under a new name.
        command.batch = BatchDraft{QStringLiteral("RW-1"), made, expires, 40, 120, std::nullopt, std::nullopt};
        return command;
      },
      [soldName, editedName](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        for (const Medicine& medicine : s.medicines()) {
          // The medicine's id is not known when the list is built, so the step finds it by the
          // name that registration used. If that medicine is absent, the step gives nothing.
          if (medicine.name != soldName) continue;
          EditMedicineCommand command;
          command.medicineId = medicine.id;
          command.medicine.name = editedName;
          // These three fields are carried over from the stored medicine; the name, both prices
          // and the threshold are what the edit changes.
          command.medicine.generic = medicine.generic;
          command.medicine.manufacturer = medicine.manufacturer;
          command.medicine.category = medicine.category;
          command.medicine.currentSellingPriceMinor = 300;
          command.medicine.mrpMinor = 400;
          command.medicine.lowStockThreshold = 8;
          return command;
        }
        return std::nullopt;
      },
      [made, expires, editedName](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        for (const Medicine& medicine : s.medicines()) {
          // Searches for the edited name, so this step gives nothing unless the edit before it
          // went through.
          if (medicine.name != editedName) continue;
          return AddBatchCommand{
              medicine.id, BatchDraft{QStringLiteral("RW-2"), made, expires, 15, 130, std::nullopt, std::nullopt}};
        }
        return std::nullopt;
      },
      [serial, round](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        // Round 0 pays the whole balance found and later rounds at most 100. The serial differs
        // from the supplier payment's because both commands build their key with the same prefix.
        return LedgerCommand(laterRoundsPayLittle(withSerial(customerPaymentCommand(s), 9004 + serial), round));
      },
      [serial, round](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        return LedgerCommand(laterRoundsPayLittle(withSerial(supplierPaymentCommand(s), 9005 + serial), round));
      },
      [key](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        // A line of the newest sale to a registered customer goes back to the shelf.
        for (auto sale = s.sales().crbegin(); sale != s.sales().crend(); ++sale) {
          // Walk-in sales have no entry here and are passed over. The first line found for the
          // sale is used, and a sale without lines sends the search on to an older one.
          if (!s.ledger().saleCustomers().contains(sale->id)) continue;
          for (const SaleLine& line : s.saleLines()) {
            if (line.invoiceId != sale->id) continue;
            return LedgerCommand(ProcessReturn{key("rows-return"), line.id, QStringLiteral("Wrong strength"),
                                               PartyKind::customer, 1, true});
          }
        }
        return std::nullopt;
      },
      [key](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        return LedgerCommand(RecordOperatingExpense{key("rows-expense"), QStringLiteral("Utilities"),
                                                    QStringLiteral("Electricity"), 150000,
                                                    inventoryDay(s.referenceDate())});
      },
      [key](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        // Names the expense by its position: with three expenses this is 2, the last. It relies on
        // the expense step just before having added its entry at the end.
        return LedgerCommand(
            ReverseOperatingExpense{key("rows-reversal"), s.expenses().size() - 1, QStringLiteral("Entered twice")});
      },
      [key, round](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        // first() needs a list that is not empty, so a shop without sales skips the step.
        if (s.sales().isEmpty()) return std::nullopt;
        // Alternating, so that every round changes the status.
        return LedgerCommand(
            SetReminderStatus{key("rows-reminder"), s.sales().first().id,
                              round % 2 == 0 ? QStringLiteral("Contacted") : QStringLiteral("Pending")});
      },
      [key, round](const DashboardSnapshot&) -> std::optional<LocalCommand> {
        // The clinic name carries the round, so a repeated step saves a different value: "Rows
        // Pharmacy r1" after "Rows Pharmacy".
        return LedgerCommand(
            SavePreferences{key("rows-preferences"),
                            StringMap{{QStringLiteral("clinic"), inRound(QStringLiteral("Rows Pharmacy"), round)}}});
      },
  };
}

}  // namespace carvelo::bench
