#include "service/store/ledger_store.h"

#include "ledger_wire/canonical_json.h"
#include "ledger_wire/reference_key.h"
#include "service/store/pg_error.h"

namespace carvelo::service {
namespace {

// A PostgreSQL array literal of texts; every element quoted, quotes and backslashes escaped.
std::string textArray(const std::vector<std::string>& texts) {
  std::string literal = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) literal += ',';
    literal += '"';
    for (char c : texts[i]) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

}  // namespace

std::map<std::string, std::int64_t> LedgerStore::versions(const std::string& shopId,
                                                          const std::vector<std::string>& referenceKeys) {
  std::map<std::string, std::int64_t> held;
  if (referenceKeys.empty()) return held;
  const pg::Result result = connection_.exec(
      "SELECT ref_key, version FROM ledger_record WHERE shop_id = $1 AND ref_key = ANY($2::text[])",
      {shopId, textArray(referenceKeys)});
  for (int row = 0; row < result.rows(); ++row) held.emplace(result.text(row, 0), result.integer(row, 1));
  return held;
}

void LedgerStore::write(const std::string& shopId, const std::vector<wire::LedgerEffect>& effects) {
  for (const wire::LedgerEffect& effect : effects) {
    const std::string collection = toStd(effect.collection);
    const std::string recordId = toStd(effect.recordId);
    const pg::Result written = connection_.exec(
        "INSERT INTO ledger_record (shop_id, collection, record_id, ref_key, version, record)"
        " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (shop_id, collection, record_id) DO UPDATE"
        " SET version = EXCLUDED.version, record = EXCLUDED.record"
        " WHERE ledger_record.version = EXCLUDED.version - 1 RETURNING (xmax = 0) AS inserted",
        {shopId, collection, recordId, toStd(wire::referenceKey(effect.collection, effect.recordId)),
         effect.version, wire::canonicalJsonText(effect.record)});
    // A new record starts at 1; a held one moves only to its next version.
    if (written.rows() != 1 || (written.boolean(0, 0) && effect.version != 1)) {
      throw pg::Error("", "The record " + collection + "/" + recordId + " is not at the version before " +
                              std::to_string(effect.version) + ".");
    }
  }
}

}  // namespace carvelo::service
