/*
 * Exercises the medicine form screen in its register, edit, add-batch and not-found states, and
 * its behaviour around saving, reloading and a failed load. The fixture gives each test a
 * one-medicine shop and a scope over it, and open puts a screen into shared surroundings. Tests
 * then act through the form's controller or the screen's buttons, let pending work run with
 * waitUntil or settle, and read the outcome from the screen or from the scope's router and
 * dashboard providers.
 */
#include "features/medicines/medicine_form_screen.h"

#include "features/medicines/medicine_form.h"
#include "features/medicines/medicine_form_controller.h"
#include "features/medicines/medicine_test_support.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/snack_bar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace carvelo {
namespace medicine_form_screen_test {

using namespace medicine_field;
using testing::waitUntil;

class MedicineFormScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shop = testing::ShopBuilder()
               .medicine(QStringLiteral("m1"), QStringLiteral("Cetamol"))
               .batch(QStringLiteral("b1"), QStringLiteral("m1"), 10, DateTime::utc(2027, 12, 31))
               .build();
    scope = testing::scopeOver(shop);
  }

  // No id asks for a registration. An id with addBatch false edits that medicine, and with
  // addBatch true adds a batch to it.
  MedicineFormScreen* open(std::optional<QString> medicineId, bool addBatch) {
    auto* screen = new MedicineFormScreen(*scope, std::move(medicineId), addBatch);
    surroundings.show(screen, 1200, 900);
    return screen;
  }

  // Members are destroyed in reverse order, so surroundings goes before the scope that the screens
  // were built over.
  SnapshotPtr shop;
  std::unique_ptr<AppScope> scope;
  testing::Surroundings surroundings;
};

TEST_F(MedicineFormScreenTest, EachRouteShowsItsFormOrTheMissingMedicine) {
  MedicineFormScreen* screen = open(std::nullopt, false);
  EXPECT_EQ(screen->title(), QStringLiteral("Register medicine"));
  ASSERT_NE(screen->form(), nullptr);
  EXPECT_EQ(screen->form()->objectName(), QStringLiteral("medicine-draft-new-false"));
  auto* header = screen->findChild<ApplicationPageHeader*>();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->title(), QStringLiteral("Register medicine"));

  // An unknown id must give the message in both modes; falling back to an empty form would let the
  // user register by mistake.
  for (const bool addBatch : {false, true}) {
    MedicineFormScreen* missing = open(QStringLiteral("nope"), addBatch);
    EXPECT_EQ(missing->form(), nullptr);
    EXPECT_EQ(missing->messageTitle(), QStringLiteral("Medicine not found"));
  }
  MedicineFormScreen* batch = open(QStringLiteral("m1"), true);
  ASSERT_NE(batch->form(), nullptr);
  EXPECT_EQ(batch->form()->controller().mode(), MedicineFormMode::addingBatch);
}

TEST_F(MedicineFormScreenTest, ASaveShowsTheMessageAndGoesToTheMedicine) {
  MedicineFormScreen* screen = open(QStringLiteral("m1"), false);
  MedicineFormController& form = screen->form()->controller();
  form.setText(category, QStringLiteral("Analgesic"));
  form.save();
  // The route is the last visible effect of a save, so the test waits for it before looking for
  // the message.
  waitUntil([&] { return scope->routerProvider().location() == QStringLiteral("/medicines/m1"); });
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/medicines/m1"));
  auto* bar = surroundings.marker()->window()->findChild<SnackBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), MedicineFormScreen::kSavedText);
}

TEST_F(MedicineFormScreenTest, AReloadForAnyCauseKeepsTheDraft) {
  MedicineFormScreen* screen = open(QStringLiteral("m1"), false);
  // The pointer is kept to compare identity later: a rebuilt form would be another object and
  // would have lost the typed category.
  MedicineForm* form = screen->form();
  form->controller().setText(category, QStringLiteral("Analgesic"));
  // A sync that moved records reloads the snapshot from scratch.
  scope->acceptedLedgerRevisionProvider().setValue(7);
  testing::settle();
  EXPECT_EQ(screen->form(), form) << "the form stays while the new snapshot loads";
  waitUntil([&] { return !scope->dashboardProvider().value().loading; });
  testing::settle();
  EXPECT_EQ(screen->form(), form);
  EXPECT_EQ(form->controller().text(category), QStringLiteral("Analgesic"));
  EXPECT_EQ(screen->messageCard(), nullptr);
}

TEST_F(MedicineFormScreenTest, RetryKeepsTheFailureInViewUntilTheNewLoadEnds) {
  auto seed = std::make_shared<testing::FlakySeed>(shop);
  seed->failing = true;
  // The scope from SetUp is replaced before any screen is opened, so no screen refers to the old
  // one.
  scope = testing::scopeSettledOver(seed);
  MedicineFormScreen* screen = open(std::nullopt, false);
  testing::settle();
  EXPECT_EQ(screen->form(), nullptr);
  EXPECT_EQ(screen->messageTitle(), QStringLiteral("Unable to load medicine form"));

  // Failing is cleared so that the retry can succeed, and holding keeps its answer back until
  // answerHeld, which leaves time to inspect the state in between.
  seed->failing = false;
  seed->holding = true;
  screen->findChild<QPushButton*>(QStringLiteral("medicine-form-retry"))->click();
  testing::settle();
  EXPECT_TRUE(scope->dashboardProvider().value().loading);
  EXPECT_EQ(screen->messageTitle(), QStringLiteral("Unable to load medicine form"));
  seed->answerHeld();
  waitUntil([&] { return screen->form() != nullptr; });
  EXPECT_EQ(screen->form()->controller().mode(), MedicineFormMode::registering);
}

}  // namespace medicine_form_screen_test
}  // namespace carvelo
