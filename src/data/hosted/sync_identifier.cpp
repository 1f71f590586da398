#include "data/hosted/sync_identifier.h"

#include <QRegularExpression>

namespace carvelo {

bool isSyncIdentifier(const QString& text) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,80}")));
  return pattern.match(text).hasMatch();
}

}  // namespace carvelo
