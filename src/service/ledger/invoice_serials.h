#pragma once

#include "service/store/pg_connection.h"

#include <cstdint>
#include <string>

namespace carvelo::service {

struct FiscalYearStart;

struct IssuedInvoice {
  std::string number;  // "INV-2026/27-000042"
  std::int64_t serial = 0;
  std::string fiscalYear;  // "2026/27"
};

// The fiscal year a business date ("YYYY-MM-DD") falls in, named by the year it began.
int fiscalYearOf(const std::string& businessDate, const FiscalYearStart& start);

// Draws the shop's next serial of the business date's fiscal year, inside the caller's transaction (a rolled
// back transaction or savepoint gives it back).
IssuedInvoice drawInvoiceSerial(pg::Connection& c, const std::string& shopId, const std::string& businessDate,
                                const FiscalYearStart& start);

}  // namespace carvelo::service
