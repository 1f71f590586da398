/*
 * Checks the medicine form on its own, without the screen around it: keyboard movement, messages,
 * date picking, and the supplier and currency choices. Each test opens a form over the fixture's
 * shop, acts on its real widgets, and compares what they show with what the form's controller
 * holds. The two can differ on purpose, as with a supplier that the choices do not offer.
 */
#include "features/medicines/medicine_form.h"

#include "features/medicines/medicine_form_controller.h"
#include "features/medicines/medicine_test_support.h"
#include "ui/design_system/field_message.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace carvelo {
namespace medicine_form_test {

using namespace medicine_field;

class MedicineFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ShopBuilder builder;
    builder.medicine(QStringLiteral("m1"), QStringLiteral("Cetamol"));
    // This changes the medicine just added, giving it a supplier id that the supplier test expects
    // to be missing from the form's choices.
    builder.last().supplierId = QStringLiteral("supplier-elsewhere");
    shop = builder.build();
    scope = testing::scopeOver(shop);
  }

  // Without a medicine the form registers a new one; with one it edits that medicine.
  MedicineForm* open(std::optional<Medicine> medicine = std::nullopt) {
    auto* form = new MedicineForm(*scope, shop, std::move(medicine), false, {});
    surroundings.show(form, 900);
    return form;
  }

  // The cast gives null when the input is not a line edit, and the callers use the result
  // unchecked, so pass only keys of text fields.
  QLineEdit* line(MedicineForm* form, const QString& key) { return qobject_cast<QLineEdit*>(form->input(key)); }

  SnapshotPtr shop;
  std::unique_ptr<AppScope> scope;
  testing::Surroundings surroundings;
};

TEST_F(MedicineFormTest, EnterMovesOnAndNeverSaves) {
  MedicineForm* form = open();
  QLineEdit* name = line(form, medicine_field::name);
  name->setFocus();
  QTest::keyClicks(name, QStringLiteral("Zinc"));
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_FALSE(name->hasFocus());
  EXPECT_EQ(form->controller().text(medicine_field::name), QStringLiteral("Zinc"));
  EXPECT_FALSE(form->controller().isSaving());
  // A save of this form would have failed its checks and shown the summary, as the next test does,
  // so a hidden summary shows that Return started none.
  EXPECT_TRUE(form->summary()->isHidden()) << "no check ran";

  // Currency choices and calendar buttons between two fields are passed by.
  const std::pair<QString, QString> steps[] = {
      {mrp, sellingRate}, {batchNumber, initialQuantity}, {manufacturedAt, expiresAt}, {expiresAt, purchaseRate}};
  // Focus is set by hand before each step, so one wrong step does not spoil those after it.
  for (const auto& [from, to] : steps) {
    QLineEdit* field = line(form, from);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(form->input(to)->hasFocus()) << from.toStdString() << " -> " << to.toStdString();
  }
  QLineEdit* last = line(form, purchaseRate);
  last->setFocus();
  QTest::keyClick(last, Qt::Key_Return);
  EXPECT_TRUE(last->hasFocus()) << "the last field keeps the focus";
}

TEST_F(MedicineFormTest, MessagesStandUnderTheirFieldsAndTheSummaryHoldsTheRest) {
  MedicineForm* form = open();
  // The form is still empty, so the required name gets a message while the optional generic stays
  // without one.
  form->saveButton()->click();
  testing::settle();
  EXPECT_EQ(form->message(medicine_field::name)->text(), QStringLiteral("Enter between 1 and 200 characters."));
  EXPECT_FALSE(form->message(medicine_field::name)->isHidden());
  EXPECT_EQ(form->summary()->text(), kMedicineReviewText);
  EXPECT_TRUE(form->message(generic)->text().isEmpty());
  EXPECT_FALSE(form->detailsBody()->isVisible()) << "no message in the details";

  // The notes are made too long, which puts a message inside the collapsed details. The form has
  // to open them, or the user would see a refused save with no visible reason.
  form->controller().setText(notes, QString(2001, u'x'));
  form->saveButton()->click();
  testing::settle();
  EXPECT_TRUE(form->detailsBody()->isVisible()) << "opened by the form itself";
  EXPECT_TRUE(form->detailsToggle()->isChecked());
}

TEST_F(MedicineFormTest, DatesComeFromTheCalendarWithinTheirBounds) {
  MedicineForm* form = open();
  QList<DatePickRequest> asked;
  // The picker is replaced by one that records each request and answers 2026-03-04 at once, so no
  // calendar waits for input.
  form->setDatePicker([&](QWidget*, const DatePickRequest& request) {
    asked.append(request);
    return std::optional<QDate>(QDate(2026, 3, 4));
  });
  VelDateField* made = form->dateField(manufacturedAt);
  EXPECT_EQ(made->calendarButton()->toolTip(), QStringLiteral("Choose Manufacture date *"));
  // 1850-01-01 lies before the earliest date allowed, so the calendar is expected to open at
  // 1900-01-01 rather than at the typed date.
  line(form, manufacturedAt)->setText(QStringLiteral("1850-01-01"));
  made->calendarButton()->click();
  form->dateField(expiresAt)->calendarButton()->click();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0].proposed, QDate(1900, 1, 1));
  EXPECT_EQ(asked[0].last, QDate(2026, 11, 10)) << "manufacture ends at the business day";
  // The expiry field is empty, so its calendar proposes the business day, even though the
  // manufacture date has just become 2026-03-04.
  EXPECT_EQ(asked[1].proposed, QDate(2026, 11, 10));
  EXPECT_EQ(asked[1].last, QDate(2200, 12, 31));
  EXPECT_EQ(form->controller().text(manufacturedAt), QStringLiteral("2026-03-04"));
  EXPECT_TRUE(form->controller().isDirty());
}

TEST_F(MedicineFormTest, ASupplierOutsideTheChoicesShowsAsNone) {
  MedicineForm* form = open(shop->medicines().at(0));
  QComboBox* supplier = form->supplierChoice(medicine_field::supplier);
  EXPECT_EQ(supplier->currentText(), QStringLiteral("No supplier"));
  // Showing no supplier must not clear the stored id, or merely opening the form would change the
  // medicine.
  EXPECT_EQ(form->controller().medicineSupplier(), QStringLiteral("supplier-elsewhere")) << "still selected";
  EXPECT_EQ(supplier->count(), 3);
  EXPECT_EQ(form->supplierChoice(batchSupplier), nullptr) << "no batch section while editing";

  QComboBox* currency = form->currencyChoice(mrp);
  form->reverseButton(mrp)->click();
  // Currency and amount are checked together, because a new currency over an unconverted amount
  // would state a wrong price.
  EXPECT_EQ(currency->currentText(), QStringLiteral("INR"));
  EXPECT_EQ(line(form, mrp)->text(), QStringLiteral("15.63"));
  EXPECT_EQ(form->clearButton()->text(), QStringLiteral("Reset"));
  EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Save changes"));
}

}  // namespace medicine_form_test
}  // namespace carvelo
