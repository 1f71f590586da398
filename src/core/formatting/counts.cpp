#include "core/formatting/counts.h"

namespace carvelo {

const QString& countWords(std::int64_t count, const QString& one, const QString& many) {
  return count == 1 || count == -1 ? one : many;
}

QString countText(std::int64_t count, const QString& one, const QString& many) {
  return QString::number(count) + QLatin1Char(' ') + countWords(count, one, many);
}

QString unitsText(std::int64_t units) { return countText(units, QStringLiteral("unit"), QStringLiteral("units")); }

}  // namespace carvelo
