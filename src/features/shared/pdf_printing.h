#pragma once

#include <QByteArray>
#include <QString>

class QPrinter;

namespace carvelo {

inline const QString kUnreadablePrintDocumentText = QStringLiteral("The document could not be read for printing.");
inline const QString kPrinterRefusedText = QStringLiteral("The printer did not accept the print job.");

// Prints finished PDF bytes page by page: each page is rendered by Qt PDF
// and fitted, centred, onto the printer's paper, so the printed pages are
// the document itself. StateError when the bytes are no PDF or the printer
// cannot start or continue the job.
void printPdfPages(QPrinter& printer, const QByteArray& pdf);

}  // namespace carvelo
