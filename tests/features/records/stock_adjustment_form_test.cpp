/*
 * Runs the stock adjustment form as a user would, with real key presses and clicks, from the
 * preselected batch to the saved correction. It checks that widgets and controller stay in step:
 * typed text changes the preview labels, the save button opens a review dialog, and confirming it
 * sends the command and empties the fields.
 */
#include "features/records/stock_adjustment_form.h"

#include "features/records/records_test_support.h"
#include "features/records/stock_adjustment_controller.h"
#include "ui/shell/shell_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace carvelo {
namespace stock_adjustment_form_test {

TEST(StockAdjustmentForm, TheFieldsDriveThePreviewAndTheReviewSaves) {
  auto session = std::make_shared<testing::ScriptedAdjustSession>(testing::recordsSnapshot(1));
  auto scope = testing::makeScope(session);
  testing::dashboardSettled(*scope);
  StockAdjustmentForm form(*scope, QStringLiteral("b2"));
  form.showSnapshot(*scope->dashboardProvider().value().value);
  form.resize(700, 900);
  // A child of a hidden window is never visible, so without this the later check that the result
  // label is hidden would prove nothing.
  form.show();
  testing::shellSettle();

  EXPECT_EQ(form.batchBox()->count(), 3);
  EXPECT_EQ(form.batchBox()->currentText(), QStringLiteral("Paracetamol \u00b7 B-b2 \u00b7 3 physical"));
  QTest::keyClicks(form.quantityField(), QStringLiteral("-5"));
  auto* result = form.findChild<QLabel*>(QStringLiteral("adjustment-result"));
  EXPECT_EQ(result->text(), QStringLiteral("Result: -2 physical"));
  // Key presses add to the text, which now reads -5x. That is also why the field is cleared before
  // the 2 is typed.
  QTest::keyClicks(form.quantityField(), QStringLiteral("x"));
  EXPECT_FALSE(result->isVisible()) << "no result for a text that is not a whole number";
  form.quantityField()->clear();
  QTest::keyClicks(form.quantityField(), QStringLiteral("2"));
  QTest::keyClicks(form.reasonField(), QStringLiteral("Found a box"));
  EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("adjustment-reason-counter"))->text(), QStringLiteral("11/500"));
  form.approvalBox()->click();

  form.saveButton()->click();
  QDialog* review = nullptr;
  // The dialog is not there as soon as the click returns, so the search is repeated until it finds
  // one and keeps the pointer.
  testing::waitUntil([&] { return (review = form.findChild<QDialog*>(QStringLiteral("stock-adjustment-review"))); });
  ASSERT_NE(review, nullptr);
  review->findChild<QPushButton*>(QStringLiteral("stock-adjustment-review-confirm"))->click();
  // Not saving is also true before the sending starts, so the recorded command is awaited as well.
  testing::waitUntil([&] { return !form.controller()->saving() && !session->adjustments.isEmpty(); });
  ASSERT_EQ(session->adjustments.size(), 1);
  EXPECT_EQ(session->adjustments.front().quantityChange, 2);
  EXPECT_EQ(form.messageLabel()->text(), kAdjustmentSaved);
  EXPECT_TRUE(form.quantityField()->text().isEmpty());
  EXPECT_FALSE(form.approvalBox()->isChecked());
}

}  // namespace stock_adjustment_form_test
}  // namespace carvelo
