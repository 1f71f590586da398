/*
 * Registers the bundled font file and succeeds only if that file really provides the family
 * kCarveloFontFamily, so a different font fails too.
 */
#include "ui/design_system/fonts.h"

#include "ui/design_system/typography.h"

#include <QFontDatabase>

namespace carvelo {

bool loadCarveloFonts(const QString& assetsDir) {
  const int id = QFontDatabase::addApplicationFont(assetsDir + QStringLiteral("/fonts/Inter.ttf"));
  if (id < 0) return false;
  return QFontDatabase::applicationFontFamilies(id).contains(QString::fromLatin1(kCarveloFontFamily));
}

}  // namespace carvelo
