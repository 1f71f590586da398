#pragma once

#include <QByteArray>
#include <QFont>

namespace carvelo {

// Extra space between words, in ems.
inline constexpr double kPdfWordSpacing = 0.15;

inline const QString kPdfFontUnreadableText = QStringLiteral("The invoice font could not be read.");

// A font of the family in `fontBytes` (a TrueType file), registered with the
// application once per distinct file, at `points` points. Latin shaping is
// off: contextual forms have no character of their own, and text copied or
// extracted from the PDF would lose them; words stand a little further
// apart than the font's own spaces. StateError kPdfFontUnreadableText
// when the bytes hold no font. Needs the GUI application object.
QFont pdfFont(const QByteArray& fontBytes, double points);
// A font from pdfFont at another size, without looking the family up again.
QFont pdfFontAt(QFont font, double points);

}  // namespace carvelo
