/*
 * Takes a workspace page through a failed first load, a retry and a later reload, using a
 * repository whose failing and holding flags are switched between steps. After a load settles on
 * the scope's dashboard provider, the shell is settled too, so that the widgets have caught up
 * before they are checked.
 */
#include "features/shared/business_workspace.h"

#include "ui/shell/shell_test_support.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace business_workspace_test {

TEST(BusinessWorkspace, AFailedLoadShowsTheCardAndARetryKeepsTheDraft) {
  auto repository = std::make_shared<testing::FixedRepository>();
  repository->failing = true;
  auto scope = testing::makeScope(repository);
  auto* draft = new QLineEdit;
  int shown = 0;
  BusinessWorkspace page(*scope, QStringLiteral("Sales & Billing"), QStringLiteral("Cart"), draft,
                         [&](const SnapshotPtr&) { ++shown; });
  EXPECT_FALSE(page.progress()->isHidden()) << "before the first snapshot";
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::shellSettle();
  EXPECT_FALSE(page.failureCard()->isHidden());
  EXPECT_TRUE(page.body()->isHidden());
  // The failed load brought no snapshot, so the callback has not run; the successful retry raises
  // the count to 1.
  EXPECT_EQ(shown, 0);

  draft->setText(QStringLiteral("2 x Paracetamol"));
  repository->failing = false;
  page.findChild<QPushButton*>(QStringLiteral("business-retry"))->click();
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::shellSettle();
  EXPECT_TRUE(page.failureCard()->isHidden());
  EXPECT_FALSE(page.body()->isHidden());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(draft->text(), QStringLiteral("2 x Paracetamol")) << "the draft lives in the screen";

  // A reload after a write keeps the body on screen while it runs.
  repository->holding = true;
  scope->dashboardProvider().invalidate();
  scope->dashboardProvider().value();
  testing::shellSettle();
  EXPECT_FALSE(page.body()->isHidden());
  EXPECT_TRUE(page.progress()->isHidden());
  // Completes the load held open above, so it is not left pending when the page and scope go away.
  repository->held.complete(repository->snapshot);
}

}  // namespace business_workspace_test
}  // namespace carvelo
