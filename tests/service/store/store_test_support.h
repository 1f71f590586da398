#pragma once

#include "service/store/pg_connection.h"

#include <cstdint>
#include <string>

namespace carvelo::testing {

// The rows a shop holds in every table that names it: a "writes nothing"
// case compares this before and after.
inline std::string shopRows(pg::Connection& connection, const std::string& shopId) {
  const pg::Result result = connection.exec(
      "SELECT (SELECT count(*) FROM shop WHERE id = $1) || '/' || (SELECT count(*) FROM member WHERE shop_id = $1)"
      " || '/' || (SELECT coalesce(sum(auth_epoch), 0) FROM member WHERE shop_id = $1)"
      " || '/' || (SELECT count(*) FROM device WHERE shop_id = $1)"
      " || '/' || (SELECT count(*) FROM grant_issued WHERE shop_id = $1) AS rows",
      {shopId});
  return result.text(0, "rows");
}

}  // namespace carvelo::testing
