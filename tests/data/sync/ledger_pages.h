/*
 * Builds the JSON that sync tests feed to a replica, in layers: plain records, effects that wrap a
 * record with its version, entries that wrap effects with their operation, and pages that wrap
 * entries. The records refer to each other by fixed ids and their amounts agree, so changing one
 * usually means changing others. An entry with saleOfThree() belongs after one with stock(),
 * because the sale uses that medicine and batch and writes the batch's second version.
 */
#pragma once

#include "core/support/json.h"

#include <cstdint>
#include <string>
#include <vector>

// Journal pages of accepted "ledger.commit.v2" entries over a small shop:
// a supplier, a medicine with one batch and its opening stock, a walk-in
// sale of three, an expense, the preferences and the sale's reminder.
namespace carvelo::testing::pages {

inline Json effect(const char* collection, Json record, std::int64_t version = 1) {
  // Taken before the record is moved into the result. A record without an id throws here.
  const Json id = record.at("id");
  return {{"collection", collection}, {"recordId", id}, {"version", version}, {"record", std::move(record)}};
}

inline Json supplier() {
  return {{"id", "sup-1"}, {"name", "Himal Pharma"}, {"kind", "supplier"},
          {"phone", ""},   {"address", ""},          {"nameKey", "himal pharma"}};
}

inline Json medicine() {
  return {{"id", "med-1"},
          {"name", "Paracetamol"},
          {"generic", ""},
          {"manufacturer", ""},
          {"category", ""},
          {"mrpMinor", nullptr},
          {"currentSellingPriceMinor", 250},
          {"lowStockThreshold", 5},
          {"supplierId", "sup-1"},
          {"notes", ""},
          {"nameKey", "paracetamol"}};
}

// Ten matches the opening balance; saleOfThree passes 7 for the state after the sale.
inline Json batch(std::int64_t quantity = 10) {
  return {{"id", "bat-1"},
          {"medicineId", "med-1"},
          {"medicineName", "Paracetamol"},
          {"batchNumber", "B-1"},
          {"numberKey", "b-1"},
          {"manufacturedAt", "2025-01-01"},
          {"expiresAt", "2027-01-31"},
          {"quantity", quantity},
          {"lowStockThreshold", 5},
          {"supplierId", "sup-1"},
          {"purchaseRateMinor", 100}};
}

inline Json openingBalance() {
  return {{"id", "ob-1"},   {"batchId", "bat-1"},       {"date", "2026-01-01"},
          {"quantity", 10}, {"purchaseRateMinor", 100}, {"reference", "Opening"}};
}

// Total and paid amount are equal, so nothing remains due. The total comes from the single line: 3
// * 250 - 50 = 700.
inline Json sale() {
  return {{"id", "sale-1"},       {"invoice", "S-1"},  {"invoiceKey", "s-1"},
          {"date", "2026-03-01"}, {"totalMinor", 700}, {"paidMinor", 700},
          {"discountMinor", 50},  {"customer", "Ram"}, {"customerId", "legacy-customer:UmFt"}};
}

inline Json saleLine() {
  return {{"id", "line-1"},        {"invoiceId", "sale-1"}, {"reference", "S-1"},    {"date", "2026-03-01"},
          {"medicineId", "med-1"}, {"batchId", "bat-1"},    {"supplierId", "sup-1"}, {"quantity", 3},
          {"unitPriceMinor", 250}, {"discountMinor", 50},   {"totalMinor", 700},     {"status", "confirmed"}};
}

// The quantity is signed: -3 takes stock out and brings the batch from 10 to 7. It must mirror the
// 3 on line-1, which lineId points to.
inline Json saleMovement() {
  return {{"id", "move-1"},     {"date", "2026-03-01"}, {"reference", "S-1"}, {"medicineId", "med-1"},
          {"batchId", "bat-1"}, {"kind", "sale"},       {"lineId", "line-1"}, {"unitPriceMinor", 250},
          {"quantity", -3},     {"status", "confirmed"}};
}

// The default index of 7 is the one reversal() names. A caller giving another index gets an
// expense that reversal() does not match, even with the same id.
inline Json expense(const char* id = "exp-1", std::int64_t index = 7) {
  return {{"id", id},           {"index", index},        {"date", "2026-03-01"}, {"amountMinor", 1200},
          {"category", "Rent"}, {"description", "March"}};
}

inline Json reversal(const char* expenseId = "exp-1") {
  return {{"id", "rev-1"},       {"expenseId", expenseId}, {"expenseIndex", 7},
          {"amountMinor", 1200}, {"date", "2026-03-02"},   {"reason", "Duplicate"}};
}

// The id is always "shop", so each call describes the same record with other values.
inline Json preferences(const char* clinic) { return {{"id", "shop"}, {"values", {{"clinic", clinic}}}}; }

// The reminder takes the id of its sale, so a new status updates one record and does not add
// another.
inline Json reminder(const char* status) { return {{"id", "sale-1"}, {"saleId", "sale-1"}, {"status", status}}; }

// The stock of the shop: supplier, medicine, batch of ten and its opening stock.
inline std::vector<Json> stock() {
  // Listed so that each record follows the ones it refers to: the medicine names the supplier, the
  // batch the medicine, and the opening balance the batch.
  return {effect("parties", supplier()), effect("medicines", medicine()), effect("batches", batch()),
          effect("openingBalances", openingBalance())};
}

inline Json receipt() { return {{"id", "rcpt-1"}, {"saleId", "sale-1"}, {"date", "2026-03-01"}, {"amountMinor", 700}}; }

// The walk-in sale of three, paid in cash, the batch down to seven.
inline std::vector<Json> saleOfThree() {
  // The batch goes out as version 2 because stock() already delivered version 1. The receipt of
  // 700 covers the sale's paid amount.
  return {effect("sales", sale()), effect("saleLines", saleLine()), effect("stockMovements", saleMovement()),
          effect("batches", batch(7), 2), effect("receipts", receipt())};
}

// An accepted entry at `cursor` from another device.
inline Json entry(std::int64_t cursor, std::vector<Json> effects, const std::string& device = "device-a") {
  // Device and cursor together make the operation id, such as "device-a:op-2", so entries differ
  // as long as one of the two does.
  const std::string id = device + ":op-" + std::to_string(cursor);
  Json list = Json::array();
  for (Json& e : effects) list.push_back(std::move(e));
  // The operation id and sequence appear both on the entry and inside its operation and have to
  // agree. The command type and the dates are the same for any effects, so an expense entry also
  // says "sale.confirm".
  return {{"operationId", id},
          {"cursor", cursor},
          {"status", "accepted"},
          {"operation",
           {{"operationId", id},
            {"seq", cursor},
            {"type", "ledger.commit.v2"},
            {"payload",
             {{"contractVersion", 2},
              {"commandType", "sale.confirm"},
              {"occurredAt", "2026-03-01T10:00:00.000Z"},
              {"businessDate", "2026-03-01"}}}}},
          {"seq", cursor},
          {"deviceId", device},
          {"uid", "user-a"},
          {"conflictCode", nullptr},
          {"reviewRequired", false},
          {"acceptance",
           {{"acceptedAt", "2026-03-01T10:00:01.000Z"},
            {"timezone", "Asia/Kathmandu"},
            {"acceptedBusinessDate", "2026-03-01"},
            {"occurredAt", "2026-03-01T10:00:00.000Z"},
            {"businessDate", "2026-03-01"}}},
          {"effects", std::move(list)}};
}

inline Json page(std::vector<Json> entries) {
  Json list = Json::array();
  // Ends up as the cursor of the last entry, so entries should be passed in ascending order; an
  // empty page reports 0.
  std::int64_t next = 0;
  for (Json& e : entries) {
    // Has to be read before the next line moves the entry away.
    next = e.at("cursor").get<std::int64_t>();
    list.push_back(std::move(e));
  }
  // Carries no pin or contract version, unlike the pages the bootstrap tests script for
  // themselves.
  return {{"entries", std::move(list)}, {"nextCursor", next}, {"hasMore", false}};
}

}  // namespace carvelo::testing::pages
