#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <optional>

namespace carvelo {

// A purchase seen from one supplier, or from none.
struct PurchaseKey {
  QString purchaseId;
  std::optional<QString> supplierId;
  friend bool operator==(const PurchaseKey&, const PurchaseKey&) = default;
};

inline size_t qHash(const PurchaseKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.purchaseId, key.supplierId.has_value(), key.supplierId.value_or(QString()));
}

}  // namespace carvelo
