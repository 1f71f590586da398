/*
 * Draws random ledger commands for a shop and checks that the engine answers them alike on a
 * command's working set and on the whole shop. The choices, read from the stored records or handed
 * in by a test, feed a generator that picks ids, names and amounts from them. The comparison loads
 * the whole shop once, then builds a working snapshot for a drawn payload, runs the engine on both
 * and compares the outcomes as text. Nothing is written back, so a command does not see the
 * effects of an earlier one. The draws share the caller's random engine, so adding or reordering
 * one changes those that follow.
 */
#include "service/ledger/random_ledger_commands.h"

#include "core/codec/stored_record_lists.h"
#include "core/support/validation_exceptions.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/command_envelope.h"
#include "service/ledger/working_set.h"
#include "service/ledger/working_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace carvelo::testing {
namespace {

// Columns are read by place, so the query must select collection, record id, version, position and
// record in that order. A null position becomes an empty optional, which keeps a record without a
// position apart from one at position 0.
std::vector<service::StoredLedgerRecord> storedRecords(const pg::Result& rows) {
  std::vector<service::StoredLedgerRecord> records;
  for (int row = 0; row < rows.rows(); ++row) {
    records.push_back({rows.text(row, 0), rows.text(row, 1), rows.integer(row, 2),
                       rows.isNull(row, 3) ? std::nullopt : std::optional<std::int64_t>(rows.integer(row, 3)),
                       rows.text(row, 4)});
  }
  return records;
}

// A medicine as entered, under the name given.
Json medicineDraft(const std::string& name, const Json& supplierId) {
  return {{"name", name},
          {"generic", ""},
          {"manufacturer", ""},
          {"category", ""},
          {"mrpMinor", 1000},
          {"currentSellingPriceMinor", 900},
          {"lowStockThreshold", 5},
          {"supplierId", supplierId},
          {"notes", ""}};
}

// A batch as entered.
Json batchDraft(const std::string& number, std::int64_t quantity, const Json& supplierId) {
  return {{"batchNumber", number},       {"manufacturedAt", "2026-06-01"}, {"expiresAt", "2028-01-31"},
          {"initialQuantity", quantity}, {"purchaseRateMinor", 500},       {"supplierId", supplierId}};
}

// What the engine does with the command: its refusal, or the records it writes (new positional records, and the
// label of a new expense, are keyed by the place in the list they join, which the two snapshots hold differently
// many of), one a line.
std::string outcome(const SnapshotPtr& snapshot, const BusinessCommand& command) {
  try {
    // The effects are the difference between the two snapshots, so a command that is accepted but
    // changes nothing gives an empty text. The whole-shop snapshot serves the next command too, so
    // it must come out of this unchanged.
    const SnapshotPtr after = applyCommand(snapshot, command);
    Json effects = changedRecordEffects(*snapshot, *after);
    std::vector<std::string> texts;
    for (Json& effect : effects) {
      const QString collection = fromStd(effect.at("collection"));
      // With 40 expenses in the whole shop and 2 in the working set, the same new label would get
      // two different ids, so both sides write "new" instead. Ids in the other collections are
      // kept and have to match.
      if (wire::positionalTableOf(collection) || collection == wire::kExpenseLabels) effect["recordId"] = "new";
      texts.push_back(effect.dump());
    }
    // The lists hold the records in another order; the records written are what counts.
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) joined += text + '\n';
    return joined;
  } catch (const BusinessValidationException& refusal) {
    // The text of the refusal is part of the outcome, so both sides must refuse for the same
    // stated reason. The leading "refused" is what expectSameAnswersOnWorkingSets looks for when
    // it counts accepted commands. Exceptions of other types pass through to the caller.
    return "refused " + toStd(refusal.toString());
  } catch (const MedicineValidationException& refusal) {
    return "refused " + toStd(refusal.toString());
  }
}

}  // namespace

// The kind fills the first eight hex digits and the number the last twelve: numberedUuid(9, 26) is
// "00000009-0000-4000-8000-00000000001a". Kinds keep the uses apart: 5 is for command keys and 9
// for ids the shop is meant to lack, so a test must not store records under kind 9. The 36
// characters and the closing null fit in the 40.
std::string numberedUuid(int kind, int number) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, number);
  return text;
}

// The rows are sorted by collection and id, so the same stored shop gives the same lists in the
// same order. Without that, one seed could draw different commands from run to run.
ShopChoices shopChoices(pg::Connection& c, const std::string& shopId) {
  ShopChoices choices;
  const pg::Result rows = c.exec(
      "SELECT collection, record_id, record FROM ledger_record WHERE shop_id = $1 AND collection IN"
      " ('medicines', 'batches', 'sales', 'parties', 'saleLines', 'purchases', 'purchaseLines', 'expenses')"
      " ORDER BY collection, record_id",
      {shopId});
  for (int row = 0; row < rows.rows(); ++row) {
    const std::string collection = rows.text(row, 0);
    const std::string id = rows.text(row, 1);
    const Json record = parseJson(rows.text(row, 2));
    const auto text = [&record](const char* member) { return record.at(member).get<std::string>(); };
    if (collection == "medicines") {
      // Id and name are added together, so one index finds both in their two lists. The three
      // lists about batches keep the same rule, and otherCommand relies on it.
      choices.medicines.push_back(id);
      choices.medicineNames.push_back(text("name"));
    } else if (collection == "batches") {
      choices.batches.push_back(id);
      choices.batchMedicines.push_back(text("medicineId"));
      choices.batchNumbers.push_back(text("batchNumber"));
    } else if (collection == "saleLines") {
      choices.lines.push_back(id);
    } else if (collection == "purchaseLines") {
      choices.purchaseLines.push_back(id);
    } else if (collection == "purchases") {
      choices.purchases.push_back(id);
    } else if (collection == "sales") {
      choices.sales.push_back(id);
      choices.invoices.push_back(text("invoice"));
    } else if (collection == "parties") {
      (record.at("kind") == "customer" ? choices.parties : choices.suppliers).push_back(id);
    } else if (collection == "expenses") {
      // Expenses are counted rather than listed, because a reversal names its expense by index and
      // not by id.
      ++choices.expenses;
    }
  }
  return choices;
}

// The number goes into keys, new ids and new names, so it should differ from call to call. The
// choices need at least one customer, and with sales among them also one medicine and one batch,
// because picking from an empty list has no valid range.
Json RandomLedgerCommands::payload(int number) {
  const std::string unknown = numberedUuid(9, number);
  Json payload = Json::object();
  Json command = Json::object();
  // With sales among the choices, half of the draws give 20. Otherwise 0 to 9 is a sale, 10 and 11
  // a customer return, 12 and 13 a payment, 14 a party save and 15 to 19 an adjustment.
  const int kind = !choices_.sales.empty() && pick(0, 1) == 0 ? 20 : pick(0, 19);
  if (kind == 20) {
    otherCommand(number, payload, command);
  } else if (kind < 10) {
    payload["commandType"] = "sale.confirm";
    command["idempotencyKey"] = numberedUuid(5, number);
    // Now and then an earlier sale's invoice, written in other letters.
    command["invoice"] = pick(0, 9) == 0 && !choices_.invoices.empty()
                             ? toStd(fromStd(any(choices_.invoices)).toLower())
                             : "S-" + std::to_string(number);
    const bool customers = !choices_.sales.empty() && !choices_.parties.empty() && pick(0, 2) == 0;
    command["customer"] = customers ? "A customer" : "Walk-in customer";
    command["customerId"] = customers ? Json(any(choices_.parties)) : Json(nullptr);
    // One price of 0, 250, 500 or 750 is drawn for the whole sale, so two items that happen to
    // name the same medicine do not ask different prices.
    const std::int64_t price = pick(0, 3) * 250;
    Json items = Json::array();
    const int count = pick(1, 2);
    for (int i = 0; i < count; ++i) {
      // The range runs one past the last index, and that extra value stands for a medicine the
      // shop lacks. With 8 medicines m is 0 to 8, and 8 gives the unknown id; with none, m is 0
      // and gives it too.
      const int m = pick(0, static_cast<int>(choices_.medicines.size()));
      const std::string medicine = m == static_cast<int>(choices_.medicines.size()) ? unknown : choices_.medicines[m];
      items.push_back({{"medicineId", medicine}, {"quantity", pick(1, 25)}, {"unitPriceMinor", price}});
    }
    command["paidMinor"] = 0;
    command["discountMinor"] = 0;
    command["items"] = std::move(items);
  } else if (kind < 12 && !choices_.lines.empty()) {
    // Without sale lines the draws 10 and 11 do not come here but fall to the next branch and
    // become payments.
    payload["commandType"] = "return.record";
    command["key"] = numberedUuid(5, number);
    command["lineId"] = any(choices_.lines);
    command["kind"] = "customer";
    command["quantity"] = pick(1, 2);
    command["restock"] = pick(0, 1) == 1;
    command["reason"] = "Returned";
  } else if (kind < 14) {
    payload["commandType"] = "payment.record";
    command["key"] = numberedUuid(5, number);
    command["partyId"] = any(choices_.parties);
    command["kind"] = "customer";
    command["amountMinor"] = pick(1, 8) * 100;
  } else if (kind < 15) {
    payload["commandType"] = "party.save";
    command["key"] = numberedUuid(5, number);
    // Now and then the name of a customer the shop has.
    command["party"] = {{"id", numberedUuid(12, number)},
                        {"name", "customer " + std::to_string(pick(0, 5))},
                        {"kind", "customer"},
                        {"phone", ""},
                        {"address", ""}};
  } else {
    payload["commandType"] = "stock.adjust";
    const int b = pick(0, static_cast<int>(choices_.batches.size()));
    command["idempotencyKey"] = numberedUuid(5, number);
    command["batchId"] = b == static_cast<int>(choices_.batches.size()) ? unknown : choices_.batches[b];
    // The range takes in zero and removals of up to 12 units, which can be more than the batch
    // holds.
    command["quantityChange"] = pick(-12, 12);
    command["reason"] = "Count";
    command["demoApproved"] = true;
  }
  payload["command"] = std::move(command);
  payload["expectedVersions"] = Json::object();
  return payload;
}

// Sets the type in the payload and replaces the empty command; payload() then joins the two, as it
// does for its own types.
void RandomLedgerCommands::otherCommand(int number, Json& payload, Json& command) {
  const std::string unknown = numberedUuid(9, number);
  const std::string key = numberedUuid(5, number);
  // Now and then a supplier, rarely one the shop lacks.
  const auto supplier = [&]() -> Json {
    // 0 gives no supplier, 1 the unknown id, and 2 or 3 one the shop has. A shop without suppliers
    // gets none whatever is drawn.
    const int p = pick(0, 3);
    if (p == 0 || choices_.suppliers.empty()) return nullptr;
    return p == 1 ? Json(unknown) : Json(any(choices_.suppliers));
  };
  // Both are drawn before the type is, since the name and number below come from them. Here the
  // range ends at the last index, so both are held by the shop.
  const int m = pick(0, static_cast<int>(choices_.medicines.size()) - 1);
  const int b = pick(0, static_cast<int>(choices_.batches.size()) - 1);
  // A name or number of the shop's, or a new one.
  const std::string medicineName = pick(0, 2) == 0 ? choices_.medicineNames[m] : "Random " + std::to_string(number);
  const std::string batchNumber = pick(0, 2) == 0 ? choices_.batchNumbers[b] : "R-" + std::to_string(number);
  switch (pick(0, 9)) {
    case 0:
      // The list of sales is not empty here, because payload() takes this way only when there are
      // some.
      payload["commandType"] = "reminder.status";
      command = {{"key", key},
                 {"saleId", pick(0, 9) == 0 ? unknown : any(choices_.sales)},
                 {"status", pick(0, 5) == 0 ? "Forgotten" : "Contacted"}};
      break;
    case 1:
      // With 3 expenses the index is 0 to 4, so the draw also reaches past the expenses the shop
      // has; with none it is 0 or 1.
      payload["commandType"] = "expense.reverse";
      command = {{"key", key}, {"index", pick(0, choices_.expenses + 1)}, {"reason", "Entered twice"}};
      break;
    case 2:
      // The id and a repeated name come from the same index, so the edit then keeps the medicine's
      // own name, unless the unknown id was drawn.
      payload["commandType"] = "medicine.edit";
      command = {{"medicineId", pick(0, 9) == 0 ? unknown : choices_.medicines[m]},
                 {"medicine", medicineDraft(medicineName, supplier())}};
      break;
    case 3:
      // Half of the time the medicine is the one batch b belongs to, so that a repeated number
      // meets the same number under the same medicine. The quantity may be zero here, while
      // medicine.register starts at 1.
      payload["commandType"] = "batch.register";
      command = {{"medicineId", pick(0, 1) == 0 ? choices_.batchMedicines[b] : choices_.medicines[m]},
                 {"batch", batchDraft(batchNumber, pick(0, 40), supplier())}};
      break;
    case 4:
      payload["commandType"] = "medicine.register";
      command = {{"medicine", medicineDraft(medicineName, supplier())},
                 {"batch", batchDraft(batchNumber, pick(1, 40), supplier())}};
      break;
    case 5: {
      payload["commandType"] = "purchase.confirm";
      // More units of a batch the shop holds (now and then under another number), or a new batch.
      const bool held = pick(0, 1) == 0;
      // A held batch goes with its own medicine. It gets batchNumber in one draw of six, and that
      // is itself the held number a third of the time, so the number really differs in about one
      // of nine.
      Json item = {{"medicineId", held ? choices_.batchMedicines[b] : choices_.medicines[m]},
                   {"batchId", held ? Json(choices_.batches[b]) : Json(nullptr)},
                   {"batchNumber", held && pick(0, 5) != 0 ? choices_.batchNumbers[b] : batchNumber},
                   {"manufacturedAt", "2026-06-01"},
                   {"expiresAt", "2028-01-31"},
                   {"supplierId", supplier()},
                   {"quantity", pick(1, 30)},
                   {"unitPriceMinor", 200}};
      // The 1000 paid can be more than the goods cost: 3 units at 200 come to 600.
      command = {{"idempotencyKey", key},
                 {"invoice", "P-" + std::to_string(number)},
                 {"paidMinor", pick(0, 1) * 1000},
                 {"items", Json::array({std::move(item)})}};
      break;
    }
    case 6:
      payload["commandType"] = "payment.record";
      command = {{"key", key},
                 {"partyId", choices_.suppliers.empty() || pick(0, 9) == 0 ? unknown : any(choices_.suppliers)},
                 {"kind", "supplier"},
                 {"amountMinor", pick(1, 50) * 1000}};
      // Now and then towards one purchase, of the supplier or not, or without one.
      if (!choices_.purchases.empty() && pick(0, 1) == 0) {
        command["invoiceId"] = any(choices_.purchases);
        if (pick(0, 1) == 0) command["partyId"] = nullptr;
      }
      break;
    case 7:
      payload["commandType"] = "return.record";
      command = {
          {"key", key},         {"lineId", choices_.purchaseLines.empty() ? unknown : any(choices_.purchaseLines)},
          {"kind", "supplier"}, {"quantity", pick(1, 3)},
          {"restock", false},   {"reason", "Damaged"}};
      break;
    case 8:
      payload["commandType"] = "expense.record";
      command = {{"key", key},
                 {"category", "Utilities"},
                 {"description", "Bill " + std::to_string(number)},
                 {"amountMinor", pick(1, 90) * 100},
                 {"date", "2026-11-01"}};
      break;
    default:
      payload["commandType"] = "preferences.save";
      command = {{"key", key}, {"values", {{"clinic", "Clinic " + std::to_string(pick(0, 3))}}}};
      break;
  }
}

SnapshotPtr wholeShop(pg::Connection& c, const std::string& shopId, const QString& referenceDay) {
  // The columns follow the order storedRecords reads. The rows come in no set order, which is one
  // more reason for outcome to sort its lines.
  const pg::Result rows =
      c.exec("SELECT collection, record_id, version, position, record FROM ledger_record WHERE shop_id = $1", {shopId});
  return service::WorkingSnapshot(storedRecords(rows), referenceDay).snapshot();
}

std::map<std::string, int> expectSameAnswersOnWorkingSets(pg::Connection& c, const std::string& shopId,
                                                          const QString& referenceDay, RandomLedgerCommands& commands,
                                                          int count) {
  // Loaded once for all commands, so the stored records must not change while the loop runs; the
  // working sets are read from the store anew for each payload.
  const SnapshotPtr whole = wholeShop(c, shopId, referenceDay);
  service::LedgerStore store(c);
  std::map<std::string, int> accepted;
  for (int number = 1; number <= count; ++number) {
    const Json payload = commands.payload(number);
    const QString type = fromStd(payload.at("commandType").get<std::string>());
    const std::optional<BusinessCommand> command = wire::localCommandOf(type, payload.at("command"));
    EXPECT_TRUE(command) << payload.dump();
    // A payload that cannot be turned into a command ends the run, since there is nothing to give
    // the engine.
    if (!command) return accepted;
    const SnapshotPtr working =
        service::WorkingSnapshot(service::loadWorkingSet(store, shopId, payload), referenceDay).snapshot();
    const std::string expected = outcome(whole, *command);
    EXPECT_EQ(outcome(working, *command), expected) << payload.dump();
    // HasFailure covers the whole current test, so a failure from before this call also ends the
    // loop after its first command. The counts then cover just the commands run so far.
    if (::testing::Test::HasFailure()) return accepted;
    // Tests for the prefix alone. An accepted outcome is either empty or starts with the brace of
    // a JSON object, so it cannot be taken for a refusal.
    if (expected.rfind("refused", 0) != 0) ++accepted[toStd(type)];
  }
  return accepted;
}

}  // namespace carvelo::testing
