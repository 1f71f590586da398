#pragma once

#include "core/invoices/invoice_configuration.h"
#include "core/invoices/invoice_document.h"

#include <QByteArray>

namespace carvelo {

inline const QString kInvoicePdfWriteFailedText = QStringLiteral("The invoice PDF could not be written.");

// The invoice PDF: A4 portrait with 36 pt margins, the header and the footer
// "CARVELO · INVOICE" with "p / N" on every page, the item table (its header
// row repeated on each page it continues on), the totals and the closing
// lines, all in the one font given as TrueType bytes.
// Refuses a configuration as checkInvoiceConfiguration does; StateError for
// an unreadable font or a part taller than a page. Needs the GUI application
// object.
QByteArray generateInvoicePdf(const InvoiceDocument& document, const InvoiceConfiguration& configuration,
                              const QByteArray& fontBytes);

}  // namespace carvelo
