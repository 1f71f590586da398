/*
 * Finds the fiscal year of a business date and draws the shop's next invoice serial in it from a
 * counter row, formatting both into the printed number.
 */
#include "service/ledger/invoice_serials.h"

#include "service/ledger/engine_ledger_authority.h"

#include <cstdio>

namespace carvelo::service {

int fiscalYearOf(const std::string& businessDate, const FiscalYearStart& start) {
  const int year = std::stoi(businessDate.substr(0, 4));
  const int month = std::stoi(businessDate.substr(5, 2));
  const int day = std::stoi(businessDate.substr(8, 2));
  // With a start of 16 July, 2026-07-15 gives 2025 and 2026-07-16 gives 2026.
  const bool begun = month > start.month || (month == start.month && day >= start.day);
  return begun ? year : year - 1;
}

IssuedInvoice drawInvoiceSerial(pg::Connection& c, const std::string& shopId, const std::string& businessDate,
                                const FiscalYearStart& start) {
  const int year = fiscalYearOf(businessDate, start);
  // The first draw of a year inserts 1, later ones add 1 in the same statement, so two concurrent
  // draws cannot get the same serial.
  const std::int64_t serial =
      c.exec(
           "INSERT INTO invoice_serial (shop_id, fiscal_year, last_serial) VALUES ($1, $2, 1)"
           " ON CONFLICT (shop_id, fiscal_year) DO UPDATE SET last_serial = invoice_serial.last_serial + 1"
           " RETURNING last_serial",
           {shopId, year})
          .integer(0, 0);
  char fiscalYear[16];
  // `% 100` keeps two digits: 2099 gives 2099/00.
  std::snprintf(fiscalYear, sizeof fiscalYear, "%04d/%02d", year, (year + 1) % 100);
  char number[40];
  std::snprintf(number, sizeof number, "INV-%s-%06lld", fiscalYear, static_cast<long long>(serial));
  return {number, serial, fiscalYear};
}

}  // namespace carvelo::service
