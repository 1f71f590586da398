/*
 * Checks which invoice configurations are accepted and which message refuses the others. A table
 * of cases each changes one otherwise valid configuration, and a helper turns the outcome into
 * text, so acceptance and refusal are compared the same way.
 */
#include "core/invoices/invoice_configuration.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <QList>

#include <functional>

namespace carvelo {
namespace invoice_configuration_test {

// Only ArgumentError becomes text; an exception of another type leaves the helper and fails the
// running test. "accepted" stands for a check that returned normally.
QString refusalOf(const InvoiceConfiguration& configuration) {
  try {
    checkInvoiceConfiguration(configuration);
  } catch (const ArgumentError& error) {
    return error.message();
  }
  return QStringLiteral("accepted");
}

TEST(InvoiceConfiguration, NeedsAClinicNameAndTextsOfAtMost2000Characters) {
  // The two lengths sit on either side of the limit: 2000 characters pass and 2001 are refused.
  // The lambdas below hold these strings by reference, so both must outlive the table.
  const QString atLimit(2000, QLatin1Char('a'));
  const QString over(2001, QLatin1Char('a'));
  struct Case {
    const char* name;
    std::function<void(InvoiceConfiguration&)> change;
    QString refusal;
  };
  const QList<Case> cases{
      {"a plain name", [](InvoiceConfiguration&) {}, "accepted"},
      {"an empty name", [](InvoiceConfiguration& c) { c.clinicName.clear(); }, kClinicNameRequiredForInvoiceText},
      {"a name of blanks", [](InvoiceConfiguration& c) { c.clinicName = QStringLiteral(" \t "); },
       kClinicNameRequiredForInvoiceText},
      {"a blank name is named before a long text",
       [&](InvoiceConfiguration& c) {
         c.clinicName = QStringLiteral(" ");
         c.clinicAddress = over;
       },
       kClinicNameRequiredForInvoiceText},
      {"texts at the limit", [&](InvoiceConfiguration& c) { c.clinicAddress = c.pan = c.insurance = atLimit; },
       "accepted"},
      {"a long name", [&](InvoiceConfiguration& c) { c.clinicName = over; }, kInvoiceTextTooLongText},
      {"a long address", [&](InvoiceConfiguration& c) { c.clinicAddress = over; }, kInvoiceTextTooLongText},
      {"a long PAN", [&](InvoiceConfiguration& c) { c.pan = over; }, kInvoiceTextTooLongText},
      {"a long insurance text", [&](InvoiceConfiguration& c) { c.insurance = over; }, kInvoiceTextTooLongText},
      {"a long footer", [&](InvoiceConfiguration& c) { c.invoiceFooter = over; }, kInvoiceTextTooLongText},
      {"a notice of any length", [&](InvoiceConfiguration& c) { c.notice = over + over; }, "accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh configuration with just the name filled in, so one case's change
    // cannot leak into the next and empty optional texts count as valid.
    InvoiceConfiguration configuration{.clinicName = QStringLiteral("Sondrel Care Clinic")};
    c.change(configuration);
    EXPECT_EQ(refusalOf(configuration), c.refusal);
  }
}

}  // namespace invoice_configuration_test
}  // namespace carvelo
