/*
 * Stores optional 64-bit amounts by key in values_, with present_ marking which keys are set, so a
 * stored zero differs from an absent amount. insert() updates both, and the lookups test presence
 * before reading a value.
 */
#include "core/queries/desktop_records.h"

namespace carvelo {

RecordAmounts::RecordAmounts(std::initializer_list<std::pair<AmountKey, std::int64_t>> entries) {
  // A key listed twice keeps its later value.
  for (const auto& [key, value] : entries) insert(key, value);
}

std::optional<std::int64_t> RecordAmounts::value(AmountKey key) const {
  if (!contains(key)) return std::nullopt;
  return values_[index(key)];
}

std::optional<std::int64_t> RecordAmounts::value(QStringView key) const {
  const auto parsed = amountKeyFromName(key);
  if (!parsed) return std::nullopt;
  return value(*parsed);
}

QList<AmountKey> RecordAmounts::keys() const {
  QList<AmountKey> keys;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const auto key = static_cast<AmountKey>(i);
    if (contains(key)) keys.append(key);
  }
  return keys;
}

void RecordAmounts::insert(AmountKey key, std::int64_t value) {
  values_[index(key)] = value;
  present_ |= bit(key);
}

bool operator==(const RecordAmounts& a, const RecordAmounts& b) {
  if (a.present_ != b.present_) return false;
  for (std::size_t i = 0; i < a.values_.size(); ++i) {
    // Slots of absent keys are skipped, so what they hold never affects equality.
    if (a.contains(static_cast<AmountKey>(i)) && a.values_[i] != b.values_[i]) return false;
  }
  return true;
}

}  // namespace carvelo
