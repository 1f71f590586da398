#include "service/ledger/random_ledger_commands.h"

#include "core/support/validation_exceptions.h"
#include "data/stored_record_lists.h"
#include "ledger_wire/collections.h"
#include "service/ledger/wire_command.h"
#include "service/ledger/working_set.h"
#include "service/ledger/working_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace carvelo::testing {
namespace {

std::vector<service::StoredLedgerRecord> storedRecords(const pg::Result& rows) {
  std::vector<service::StoredLedgerRecord> records;
  for (int row = 0; row < rows.rows(); ++row) {
    records.push_back({rows.text(row, 0), rows.text(row, 1), rows.integer(row, 2),
                       rows.isNull(row, 3) ? std::nullopt : std::optional<std::int64_t>(rows.integer(row, 3)),
                       rows.text(row, 4)});
  }
  return records;
}

// What the engine does with the command: its refusal, or the records it writes (new positional records are
// numbered by the list they join, which the two snapshots hold differently many of), one a line.
std::string outcome(const SnapshotPtr& snapshot, const BusinessCommand& command) {
  try {
    const SnapshotPtr after = applyCommand(snapshot, command);
    Json effects = changedRecordEffects(*snapshot, *after);
    std::vector<std::string> texts;
    for (Json& effect : effects) {
      if (wire::positionalTableOf(fromStd(effect.at("collection")))) effect["recordId"] = "new";
      texts.push_back(effect.dump());
    }
    // The lists hold the records in another order; the records written are what counts.
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) joined += text + '\n';
    return joined;
  } catch (const BusinessValidationException& refusal) {
    return "refused " + toStd(refusal.toString());
  }
}

}  // namespace

std::string numberedUuid(int kind, int number) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, number);
  return text;
}

ShopChoices shopChoices(pg::Connection& c, const std::string& shopId) {
  ShopChoices choices;
  const pg::Result rows = c.exec(
      "SELECT collection, record_id, record FROM ledger_record WHERE shop_id = $1"
      " AND collection IN ('medicines', 'batches', 'sales', 'parties', 'saleLines') ORDER BY collection, record_id",
      {shopId});
  for (int row = 0; row < rows.rows(); ++row) {
    const std::string collection = rows.text(row, 0);
    const std::string id = rows.text(row, 1);
    if (collection == "medicines") choices.medicines.push_back(id);
    if (collection == "batches") choices.batches.push_back(id);
    if (collection == "saleLines") choices.lines.push_back(id);
    if (collection == "sales") choices.invoices.push_back(parseJson(rows.text(row, 2)).at("invoice").get<std::string>());
    if (collection == "parties" && parseJson(rows.text(row, 2)).at("kind") == "customer") choices.parties.push_back(id);
  }
  return choices;
}

Json RandomLedgerCommands::payload(int number) {
  const std::string unknown = numberedUuid(9, number);
  Json payload = Json::object();
  Json command = Json::object();
  const int kind = pick(0, 19);
  if (kind < 10) {
    payload["commandType"] = "sale.confirm";
    command["idempotencyKey"] = numberedUuid(5, number);
    // Now and then an earlier sale's invoice, written in other letters.
    command["invoice"] = pick(0, 9) == 0 && !choices_.invoices.empty() ? toStd(fromStd(any(choices_.invoices)).toLower())
                                                                       : "S-" + std::to_string(number);
    command["customer"] = "Walk-in customer";
    command["customerId"] = nullptr;
    const std::int64_t price = pick(0, 3) * 250;
    Json items = Json::array();
    const int count = pick(1, 2);
    for (int i = 0; i < count; ++i) {
      const int m = pick(0, static_cast<int>(choices_.medicines.size()));
      const std::string medicine = m == static_cast<int>(choices_.medicines.size()) ? unknown : choices_.medicines[m];
      items.push_back({{"medicineId", medicine}, {"quantity", pick(1, 25)}, {"unitPriceMinor", price}});
    }
    command["paidMinor"] = 0;
    command["discountMinor"] = 0;
    command["items"] = std::move(items);
  } else if (kind < 12 && !choices_.lines.empty()) {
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
    command["quantityChange"] = pick(-12, 12);
    command["reason"] = "Count";
    command["demoApproved"] = true;
  }
  payload["command"] = std::move(command);
  payload["expectedVersions"] = Json::object();
  return payload;
}

SnapshotPtr wholeShop(pg::Connection& c, const std::string& shopId, const QString& referenceDay) {
  const pg::Result rows =
      c.exec("SELECT collection, record_id, version, position, record FROM ledger_record WHERE shop_id = $1", {shopId});
  return service::WorkingSnapshot(storedRecords(rows), referenceDay).snapshot();
}

std::map<std::string, int> expectSameAnswersOnWorkingSets(pg::Connection& c, const std::string& shopId,
                                                          const QString& referenceDay, RandomLedgerCommands& commands,
                                                          int count) {
  const SnapshotPtr whole = wholeShop(c, shopId, referenceDay);
  service::LedgerStore store(c);
  std::map<std::string, int> accepted;
  for (int number = 1; number <= count; ++number) {
    const Json payload = commands.payload(number);
    const QString type = fromStd(payload.at("commandType").get<std::string>());
    const std::optional<BusinessCommand> command = service::localCommandOf(type, payload.at("command"));
    EXPECT_TRUE(command) << payload.dump();
    if (!command) return accepted;
    const SnapshotPtr working =
        service::WorkingSnapshot(service::loadWorkingSet(store, shopId, payload), referenceDay).snapshot();
    const std::string expected = outcome(whole, *command);
    EXPECT_EQ(outcome(working, *command), expected) << payload.dump();
    if (::testing::Test::HasFailure()) return accepted;
    if (expected.rfind("refused", 0) != 0) ++accepted[toStd(type)];
  }
  return accepted;
}

}  // namespace carvelo::testing
