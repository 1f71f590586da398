#include "data/sync/durable_inbox.h"

#include "ledger_pages.h"
#include "replica_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace page_durability_test {

class PageDurabilityTest : public ReplicaFixture {};

// The process dies after the page's last row is written, before COMMIT.
TEST_F(PageDurabilityTest, APageKilledBeforeItsCommitLeavesNothingAndAppliesOnceLater) {
  applyPage(p::page({p::entry(1, p::stock())}));
  const Json page = p::page({p::entry(2, p::saleOfThree())});
  const std::string before = state();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Nothing of the parent's: a connection and an applier of its own.
    LocalDatabase database = LocalDatabase::open(path());
    LedgerV2Incoming incoming;
    DurableInbox::setBeforeCommitHookForTesting([] { raise(SIGKILL); });
    try {
      DurableInbox(database, incoming).applyPage(page, kPageTime);
    } catch (...) {
    }
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(state(), before);

  applyPage(page);
  EXPECT_EQ(text("SELECT cursor FROM sync_checkpoint"), "2");
  EXPECT_EQ(text("SELECT count(*) FROM inbox"), "2");
  const std::string applied = state();
  // Applied again, the page is recognised and changes nothing.
  applyPage(page);
  EXPECT_EQ(state(), applied);
}

}  // namespace page_durability_test
