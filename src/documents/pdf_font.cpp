#include "documents/pdf_font.h"

#include "core/support/errors.h"

#include <QFontDatabase>
#include <QList>
#include <QPair>

namespace carvelo {

namespace {

QString familyOf(const QByteArray& fontBytes) {
  // Registered once per file: every registration would add another copy
  // to the application's font database.
  static QList<QPair<QByteArray, QString>> registered;
  for (const auto& [bytes, family] : registered) {
    if (bytes == fontBytes) return family;
  }
  const int id = QFontDatabase::addApplicationFontFromData(fontBytes);
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) throw StateError(kPdfFontUnreadableText);
  registered.append({fontBytes, families.first()});
  return families.first();
}

}  // namespace

QFont pdfFont(const QByteArray& fontBytes, double points) {
  QFont font(familyOf(fontBytes));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferNoShaping);
  return pdfFontAt(font, points);
}

QFont pdfFontAt(QFont font, double points) {
  font.setPointSizeF(points);
  // A little more room between words: text readers take Inter's narrow
  // spaces around short words ("1 / 3") for letter spacing and drop them.
  font.setWordSpacing(points * kPdfWordSpacing);
  return font;
}

}  // namespace carvelo
