#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace carvelo {

inline const QString kClinicNameRequiredForInvoiceText = QStringLiteral("Clinic name is required.");
inline const QString kInvoiceTextTooLongText = QStringLiteral("Invoice text exceeds 2000 characters.");
inline constexpr int kInvoiceTextLimit = 2000;
// What a user may type into the clinic name and into each other branding
// text, wherever they are edited; longer stored texts are kept whole.
inline constexpr int kClinicNameInputLimit = 200;
inline constexpr int kBrandingInputLimit = 1000;

// The branding of one invoice export.
struct InvoiceConfiguration {
  QString clinicName;
  QString clinicAddress;
  QString pan;
  QString insurance;
  QString invoiceFooter;
  // The line above the header; never measured.
  QString notice;
  // PNG bytes; bytes that are no image leave the logo out.
  std::optional<QByteArray> invoiceLogo;
};

// ArgumentError kClinicNameRequiredForInvoiceText for a blank clinic name,
// else kInvoiceTextTooLongText when one of the five texts is longer than
// kInvoiceTextLimit UTF-16 code units.
void checkInvoiceConfiguration(const InvoiceConfiguration& configuration);

}  // namespace carvelo
