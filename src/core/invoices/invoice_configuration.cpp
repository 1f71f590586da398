#include "core/invoices/invoice_configuration.h"

#include "core/support/errors.h"

namespace carvelo {

void checkInvoiceConfiguration(const InvoiceConfiguration& configuration) {
  if (configuration.clinicName.trimmed().isEmpty()) throw ArgumentError(kClinicNameRequiredForInvoiceText);
  for (const QString* text : {&configuration.clinicName, &configuration.clinicAddress, &configuration.pan,
                              &configuration.insurance, &configuration.invoiceFooter}) {
    if (text->size() > kInvoiceTextLimit) throw ArgumentError(kInvoiceTextTooLongText);
  }
}

}  // namespace carvelo
