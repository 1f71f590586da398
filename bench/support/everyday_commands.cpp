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
  QStringList chosen;
  for (const MedicineBatch& batch : s.batches()) {
    if (!batch.medicineId || chosen.contains(*batch.medicineId) || !batch.isAvailableAt(day) ||
        batch.manufacturedAt.dayNumber() > day.dayNumber()) {
      continue;
    }
    chosen.append(*batch.medicineId);
    sale.items.append(SaleItem{*batch.medicineId, 1, 500});
    if (chosen.size() == 2) break;
  }
  sale.paidMinor = 500 * sale.items.size();
  return sale;
}

}  // namespace

std::vector<EverydayStep> everydaySteps() {
  const DateTime made = DateTime::utc(2026, 1, 5);
  const DateTime expires = DateTime::utc(2028, 12, 31);
  return {
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> { return counterSale(s, QStringLiteral("9001")); },
      [](const DashboardSnapshot&) -> std::optional<LocalCommand> {
        Party party{QStringLiteral("customer-rows-1"), QStringLiteral("Rows Customer"), QStringLiteral("9811111111"),
                    QStringLiteral("Lalitpur"), PartyKind::customer};
        return LedgerCommand(SaveParty{QStringLiteral("rows-party"), party});
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        CreateSaleCommand sale = counterSale(s, QStringLiteral("9002"));
        for (const Party& party : s.ledger().parties()) {
          if (party.kind != PartyKind::customer) continue;
          sale.customerId = party.id;
          sale.customer = party.name;
          break;
        }
        sale.paidMinor = 0;
        sale.discountMinor = 1;
        sale.invoiceDetails = StringMap{{QStringLiteral("clinic"), QStringLiteral("Rows Clinic")},
                                        {QStringLiteral("customerPhone"), QStringLiteral("9800000000")}};
        return sale;
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        CreatePurchaseCommand purchase = withSerial(purchaseCommand(s), 9003);
        purchase.paidMinor = 100;
        return purchase;
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        for (const MedicineBatch& batch : s.batches()) {
          if (batch.quantity > 2) {
            return AdjustStockCommand{QStringLiteral("rows-adjust"), batch.id, -1, QStringLiteral("Damaged strip"), true};
          }
        }
        return std::nullopt;
      },
      [made, expires](const DashboardSnapshot&) -> std::optional<LocalCommand> {
        RegisterMedicineCommand command;
        command.medicine.name = QStringLiteral("Rowsamol 500 mg");
        command.medicine.generic = QStringLiteral("Paracetamol");
        command.medicine.manufacturer = QStringLiteral("Rows Labs");
        command.medicine.category = QStringLiteral("Analgesic");
        command.medicine.currentSellingPriceMinor = 250;
        command.medicine.mrpMinor = 300;
        command.medicine.lowStockThreshold = 5;
        command.batch = BatchDraft{QStringLiteral("RW-1"), made, expires, 40, 120, std::nullopt, std::nullopt};
        return command;
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        for (const Medicine& medicine : s.medicines()) {
          if (medicine.name != QStringLiteral("Rowsamol 500 mg")) continue;
          EditMedicineCommand command;
          command.medicineId = medicine.id;
          command.medicine.name = QStringLiteral("Rowsamol 650 mg");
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
      [made, expires](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        for (const Medicine& medicine : s.medicines()) {
          if (medicine.name != QStringLiteral("Rowsamol 650 mg")) continue;
          return AddBatchCommand{medicine.id, BatchDraft{QStringLiteral("RW-2"), made, expires, 15, 130,
                                                         std::nullopt, std::nullopt}};
        }
        return std::nullopt;
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        return LedgerCommand(withSerial(customerPaymentCommand(s), 9004));
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        return LedgerCommand(withSerial(supplierPaymentCommand(s), 9005));
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        // A line of the newest sale to a registered customer goes back to the shelf.
        for (auto sale = s.sales().crbegin(); sale != s.sales().crend(); ++sale) {
          if (!s.ledger().saleCustomers().contains(sale->id)) continue;
          for (const SaleLine& line : s.saleLines()) {
            if (line.invoiceId != sale->id) continue;
            return LedgerCommand(ProcessReturn{QStringLiteral("rows-return"), line.id, QStringLiteral("Wrong strength"),
                                               PartyKind::customer, 1, true});
          }
        }
        return std::nullopt;
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        return LedgerCommand(RecordOperatingExpense{QStringLiteral("rows-expense"), QStringLiteral("Utilities"),
                                                    QStringLiteral("Electricity"), 150000,
                                                    inventoryDay(s.referenceDate())});
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        return LedgerCommand(ReverseOperatingExpense{QStringLiteral("rows-reversal"), s.expenses().size() - 1,
                                                     QStringLiteral("Entered twice")});
      },
      [](const DashboardSnapshot& s) -> std::optional<LocalCommand> {
        if (s.sales().isEmpty()) return std::nullopt;
        return LedgerCommand(
            SetReminderStatus{QStringLiteral("rows-reminder"), s.sales().first().id, QStringLiteral("Contacted")});
      },
      [](const DashboardSnapshot&) -> std::optional<LocalCommand> {
        return LedgerCommand(SavePreferences{QStringLiteral("rows-preferences"),
                                             StringMap{{QStringLiteral("clinic"), QStringLiteral("Rows Pharmacy")}}});
      },
  };
}

}  // namespace carvelo::bench
