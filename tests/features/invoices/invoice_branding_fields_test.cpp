/*
 * Types into the branding inputs of an invoice and compares the editors with the text the
 * controller holds, for the desktop and the phone form. Settings in the ledger seed the inputs.
 * The tests lean on a link in both directions: typing reaches the controller, while showInputs
 * brings the controller's text into the editors.
 */
#include "features/invoices/invoice_branding_fields.h"

#include "core/records/business_ledger.h"
#include "features/invoices/invoices_test_support.h"
#include "ui/design_system/text_labels.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace carvelo {
namespace invoice_branding_fields_test {

class InvoiceBrandingFieldsTest : public ::testing::Test {
 protected:
  // Has to run first in a test, because the controller does not exist before it. Its assertion
  // ends this helper alone, so after a load that times out the test body still goes on.
  void open(const StringMap& settings) {
    SnapshotData data = testing::invoiceShop(1);
    LedgerData ledger;
    ledger.settings = settings;
    data.ledger = BusinessLedger(ledger);
    repository = std::make_shared<testing::FixedRepository>(testing::invoiceSnapshot(std::move(data)));
    scope = testing::makeScope(repository);
    controller = std::make_unique<InvoicesController>(*scope, std::nullopt, fakes.services());
    ASSERT_TRUE(testing::waitUntil([&] { return controller->load() == InvoicesController::Load::loaded; }));
  }

  // The controller is given services from the fakes, so the fakes are declared before it and
  // outlive it.
  testing::FakeInvoiceServices fakes;
  std::shared_ptr<testing::FixedRepository> repository;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<InvoicesController> controller;
};

TEST_F(InvoiceBrandingFieldsTest, TypingStopsAtTheLimitOfEachInput) {
  open({});
  for (bool mobile : {false, true}) {
    SCOPED_TRACE(mobile);
    InvoiceBrandingFields fields(*controller, mobile);
    for (BrandingInput input : kBrandingInputs) {
      const int limit = brandingInputLimit(input);
      // One character of room is left, so of the two typed letters b fits and c is refused: with a
      // limit of 10, nine letters would become ten.
      controller->setInput(input, QString(limit - 1, QLatin1Char('a')));
      fields.showInputs();
      QWidget* field = fields.field(input);
      field->setFocus();
      // The editor is a line or a box depending on the input and the form; the cast that does not
      // fit gives null and its step is skipped.
      if (auto* line = qobject_cast<QLineEdit*>(field)) line->end(false);
      if (auto* box = qobject_cast<QPlainTextEdit*>(field)) box->moveCursor(QTextCursor::End);
      QTest::keyClicks(field, QStringLiteral("bc"));
      EXPECT_EQ(controller->input(input).size(), limit) << qPrintable(brandingInputName(input));
      EXPECT_EQ(editorText(field), controller->input(input));
    }
  }
}

TEST_F(InvoiceBrandingFieldsTest, ALongerStoredTextIsShownWholeAndMayOnlyShrink) {
  const QString name(250, QLatin1Char('n'));
  open({{"clinic", name}});
  InvoiceBrandingFields fields(*controller, false);
  auto* line = qobject_cast<QLineEdit*>(fields.field(BrandingInput::clinicName));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), name);
  // With the caret at the end, the refused X leaves 250 characters and the backspace takes one
  // off, which gives 249.
  line->end(false);
  QTest::keyClick(line, Qt::Key_X);
  EXPECT_EQ(line->text(), name);
  QTest::keyClick(line, Qt::Key_Backspace);
  EXPECT_EQ(controller->input(BrandingInput::clinicName).size(), 249);
}

TEST_F(InvoiceBrandingFieldsTest, DesktopInsuranceTakesLinesAndPhoneFieldsAreSingleLines) {
  open({});
  InvoiceBrandingFields desktop(*controller, false);
  InvoiceBrandingFields phone(*controller, true);
  EXPECT_NE(qobject_cast<QPlainTextEdit*>(desktop.field(BrandingInput::insurance)), nullptr);
  for (BrandingInput input : kBrandingInputs) EXPECT_NE(qobject_cast<QLineEdit*>(phone.field(input)), nullptr);
  EXPECT_EQ(desktop.field(BrandingInput::clinicName)->accessibleName(), "Clinic name *");
  EXPECT_EQ(desktop.field(BrandingInput::pan)->accessibleName(), "PAN (optional)");
  EXPECT_EQ(phone.field(BrandingInput::pan)->accessibleName(), "PAN");
  // Text copied in by the controller shows in every field.
  controller->select(QStringLiteral("s1"));
  // The break between the lines has to reach the desktop box unchanged; the phone's single-line
  // fields are not compared.
  controller->setInput(BrandingInput::insurance, QStringLiteral("line one\nline two"));
  desktop.showInputs();
  EXPECT_EQ(editorText(desktop.field(BrandingInput::insurance)), "line one\nline two");
}

}  // namespace invoice_branding_fields_test
}  // namespace carvelo
