/*
 * Checks how new records are bound to the slot names a command implies. A SlotBinding is built
 * from a command type and a list of effects; bindSale or direct calls to slot and one then claim
 * effects by position or collection, and identities gives the names with their ids. Claims
 * accumulate in the binding, so the order of calls within a test matters. A claim that cannot be
 * met throws a SlotRefusal with a code and a message.
 */
#include "ledger_wire/slot_binding.h"

#include "ledger_wire/collections.h"
#include "ledger_wire/qt_printers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace carvelo;
using namespace carvelo::wire;

namespace slot_binding_test {

// At the service every id is already global, so a reference is its own id.
QString sameId(QStringView, const Json& id) { return QString::fromStdString(id.get<std::string>()); }

SlotEffect created(QStringView collection, const char* id, Json record) {
  // The same id fills both id fields, and true marks the record as new, which a slot requires.
  return SlotEffect{collection.toString(), QString::fromLatin1(id), QString::fromLatin1(id), true, std::move(record)};
}

// The service's own records for a sale of five units split 3 + 2 over two
// batches, listed in another order than the device listed them.
std::vector<SlotEffect> splitSale() {
  return {
      created(kStockMovements, "mv-b",
              Json{{"batchId", "batch-b"}, {"medicineId", "med"}, {"kind", "sale"}, {"lineId", "line-b"}}),
      created(kSaleLines, "line-a",
              Json{{"invoiceId", "sale"}, {"medicineId", "med"}, {"batchId", "batch-a"}, {"quantity", 3}}),
      created(kStockMovements, "mv-a",
              Json{{"batchId", "batch-a"}, {"medicineId", "med"}, {"kind", "sale"}, {"lineId", "line-a"}}),
      created(kSales, "sale", Json::object()),
      created(kSaleLines, "line-b",
              Json{{"invoiceId", "sale"}, {"medicineId", "med"}, {"batchId", "batch-b"}, {"quantity", 2}}),
  };
}

TEST(SlotBinding, TheServiceBindsItsOwnRecordsToTheDevicesSlotNames) {
  SlotBinding binding(QStringLiteral("sale.confirm"), splitSale());
  const Json command{{"items", Json::array({Json{{"medicineId", "med"}, {"quantity", 5}}})}, {"paidMinor", 0}};
  // The command asks only for five units of med; the split into 3 and 2 comes from the sale lines
  // among the effects.
  const SaleBinding sale = bindSale(command, binding, sameId);

  ASSERT_EQ(sale.items.size(), 1u);
  EXPECT_EQ(sale.items[0].medicineId, "med");
  ASSERT_EQ(sale.items[0].allocations.size(), 2u);
  EXPECT_EQ(sale.items[0].allocations[1].batchId, "batch-b");
  EXPECT_EQ(sale.items[0].allocations[1].quantity, 2);
  // mv-b is listed before mv-a, yet each movement lands beside the line it names, so pairing
  // follows the records and not their position. The extra parentheses keep the macro from
  // splitting the braces at their commas.
  EXPECT_EQ(binding.identities(), (Json{{"invoice", "sale"},
                                        {"item.0.allocation.0.line", "line-a"},
                                        {"item.0.allocation.0.movement", "mv-a"},
                                        {"item.0.allocation.1.line", "line-b"},
                                        {"item.0.allocation.1.movement", "mv-b"}}));
  // No effect may be left over: each of the five positions must have been claimed by a slot.
  for (std::size_t i = 0; i < binding.effects().size(); ++i) EXPECT_NO_THROW(binding.requireSlotted(i));
}

TEST(SlotBinding, ASlotNamesOneDistinctNewRecord) {
  std::vector<SlotEffect> effects{created(kBatches, "b", Json::object()), created(kParties, "p", Json::object())};
  // Position 2 is marked as not new, so it can never fill a slot, although its collection fits.
  effects.push_back(SlotEffect{kMedicines.toString(), "m", "m", false, Json::object()});
  SlotBinding binding(QStringLiteral("batch.register"), effects);

  // Gives code and message of a refusal, or the word bound if the call went through, so both
  // outcomes compare as text.
  const auto refusal = [&](auto call) {
    try {
      call();
    } catch (const SlotRefusal& refused) {
      return refused.code() + QStringLiteral(": ") + refused.message();
    }
    return QStringLiteral("bound");
  };
  // This has to run before the batch is claimed below, since it expects position 0 to be still
  // unmatched.
  EXPECT_EQ(refusal([&] { binding.requireSlotted(0); }),
            "identityCardinalityMismatch: Unmatched new batches/b effect.");
  EXPECT_EQ(refusal([&] { binding.slot(QStringLiteral("medicine"), 2); }),
            "identityCardinalityMismatch: Slot medicine must identify a distinct new medicines record.");
  EXPECT_EQ(refusal([&] { binding.one(QStringLiteral("opening"), kOpeningBalances); }),
            "identityCardinalityMismatch: batch.register requires exactly one new openingBalances effect; found 0.");
  EXPECT_EQ(refusal([&] { binding.one(QStringLiteral("batch"), kBatches); }), "bound");
  // The batch was claimed by the call just before, and one record cannot fill two slots.
  EXPECT_EQ(refusal([&] { binding.slot(QStringLiteral("again"), 0); }),
            "identityCardinalityMismatch: Slot again must identify a distinct new batches record.");
  // Parties need no slot.
  EXPECT_EQ(refusal([&] { binding.requireSlotted(1); }), "bound");
}

}  // namespace slot_binding_test
