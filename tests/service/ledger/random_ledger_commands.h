#pragma once

#include "core/engine/apply_command.h"
#include "core/support/json.h"
#include "service/store/ledger_store.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace carvelo::testing {

// A UUID made of two numbers, for ids a test needs many of.
std::string numberedUuid(int kind, int number);

// What random commands name: global ids of a shop's records and its sales' invoice texts.
struct ShopChoices {
  std::vector<std::string> medicines;
  std::vector<std::string> batches;
  std::vector<std::string> invoices;
  std::vector<std::string> parties;  // customers
  std::vector<std::string> lines;    // sale lines
  // With sales, the commands of every other type are drawn too, and some sales are a customer's.
  std::vector<std::string> sales;
  std::vector<std::string> purchases;
  std::vector<std::string> medicineNames;   // of `medicines`
  std::vector<std::string> batchMedicines;  // of `batches`
  std::vector<std::string> batchNumbers;    // of `batches`
  std::vector<std::string> suppliers;
  std::vector<std::string> purchaseLines;
  int expenses = 0;
};

// The choices of the shop the service holds.
ShopChoices shopChoices(pg::Connection& c, const std::string& shopId);

// Random "ledger.commit.v2" payloads over a shop: sales (now and then of a medicine it lacks, or under one of its
// invoices in other letters), adjustments (now and then of a batch it lacks), customer returns and payments, and
// party saves (now and then under a name it holds); with the shop's sales among the choices, as many again of the
// other command types, now and then naming what the shop lacks or repeating a name or number it holds.
class RandomLedgerCommands {
 public:
  RandomLedgerCommands(std::mt19937& random, ShopChoices choices) : random_(random), choices_(std::move(choices)) {}

  Json payload(int number);

 private:
  // A command of a type other than the five above.
  void otherCommand(int number, Json& payload, Json& command);

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  const std::string& any(const std::vector<std::string>& ids) { return ids[pick(0, static_cast<int>(ids.size()) - 1)]; }

  std::mt19937& random_;
  ShopChoices choices_;
};

// Every record the service holds of the shop, as one snapshot in local form.
SnapshotPtr wholeShop(pg::Connection& c, const std::string& shopId, const QString& referenceDay);

// Runs `count` random commands both on their working sets and on the whole shop and expects the same refusal or
// the same records from the engine each time; answers how many of each command type the engine accepted.
std::map<std::string, int> expectSameAnswersOnWorkingSets(pg::Connection& c, const std::string& shopId,
                                                          const QString& referenceDay, RandomLedgerCommands& commands,
                                                          int count);

}  // namespace carvelo::testing
