/*
 * Accepts 1 to 64 ASCII letters, digits, underscores or hyphens, matched over the whole text.
 */
#include "data/shop_id.h"

#include <QRegularExpression>

namespace carvelo {

bool isSafeShopId(const QString& shopId) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
  return pattern.match(shopId).hasMatch();
}

}  // namespace carvelo
