/*
 * Runs carvelo-syncd as a separate process, kills it or its PostgreSQL cluster at chosen points,
 * and compares what the data folder holds afterwards with what was committed. A test first starts
 * a service and then calls openShop, which fills uid_ and token_ for the helpers that build
 * requests and expected lines. Faults are armed by launching the program at
 * CARVELO_SYNCD_FAULTS_PATH with a fault's name. A stalling fault prints a line and waits for the
 * test's signal, while an aborting one ends the process by itself. Results are read from outside,
 * through admin commands and HTTP answers.
 */
#include "service/http/tls_test_client.h"
#include "service/store/private_cluster.h"
#include "service/support/push_operations.h"
#include "service/support/syncd_process.h"
#include "service/syncd_cluster_fixture.h"

#include "core/support/json.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace syncd_durability_test {

namespace fs = std::filesystem;
using service::testing::formatRequest;
using service::testing::TestResponse;
using service::testing::TlsTestClient;

// The same id is written out in the targets below and in registration(), so changing it here alone
// would send the admin commands and the requests to different shops.
constexpr const char* kShop = "shop-1";
// The route patterns keep {shopId} unfilled because they complete the names of faults that strike
// before an answer; requests go to the filled-in targets.
constexpr const char* kRegisterRoute = "/v1/shops/{shopId}/devices/register";
constexpr const char* kPushRoute = "/v1/shops/{shopId}/sync/push";
constexpr const char* kPushTarget = "/v1/shops/shop-1/sync/push";
constexpr const char* kPullTarget = "/v1/shops/shop-1/sync/pull?deviceId=till-1&after=0&limit=100";

// carvelo-syncd killed at its fault hooks, and restarted on the same data folder.
class SyncdDurability : public SyncdClusterTest {
 protected:
  // An active shop whose owner is signed in (token_); a service serves.
  void openShop() {
    // The shop must exist before approve-shop can open it. A failed ASSERT leaves only this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"create-shop", kShop, "Corner Pharmacy"}, {"approve-shop", kShop}}) {
      const Finished done = admin(command);
      ASSERT_EQ(done.status, 0) << done.output;
    }
    const Finished added = admin({"add-user", "owner@shop.example"}, "secret words\n");
    ASSERT_EQ(added.status, 0) << added.output;
    // The uid is known only from the command's output; add-member needs it next, and completeLine
    // expects it in the device's line.
    uid_ = between(added.output, "by its uid:\n", "\n");
    ASSERT_EQ(admin({"add-member", kShop, uid_, "owner"}).status, 0);
    // Signing in goes through the running service, so serve() has to come before openShop().
    const TestResponse signedIn = signIn("owner@shop.example", "secret words");
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    token_ = parseJson(signedIn.body).at("idToken").get<std::string>();
  }

  std::map<std::string, std::string> bearer() const { return {{"Authorization", "Bearer " + token_}}; }

  std::string registration(const std::string& deviceId) const {
    // The display name has to stay equal to the one in completeLine, which expects it back from
    // list-devices.
    return formatRequest("POST", "/v1/shops/shop-1/devices/register",
                         R"({"deviceId":")" + deviceId + R"(","displayName":"Front till"})", bearer());
  }

  // The device registers, waits for approval and the owner approves it.
  void approveDevice(const std::string& deviceId) const {
    std::unique_ptr<TlsTestClient> client = connect();
    ASSERT_TRUE(client->send(registration(deviceId)));
    const std::optional<TestResponse> waiting = client->readResponse();
    ASSERT_TRUE(waiting);
    // 428 is the expected answer here: the device is recorded as waiting, which is what lets
    // approve-device find it.
    EXPECT_EQ(waiting->status, 428) << waiting->body;
    ASSERT_EQ(admin({"approve-device", kShop, deviceId}).status, 0);
  }

  // The device's line of admin list-devices; "" when the shop has no such device.
  std::string deviceLine(const std::string& deviceId) const {
    std::istringstream lines(admin({"list-devices", kShop}).output);
    for (std::string line; std::getline(lines, line);) {
      // The tab is part of the prefix, so that "till-1" does not pick the line of a device
      // "till-10".
      if (line.rfind(deviceId + "\t", 0) == 0) return line;
    }
    return "";
  }

  std::string completeLine(const std::string& deviceId, const std::string& status) const {
    // For till-2 and "pending" this gives till-2, pending, the owner's uid, 0 and Front till,
    // separated by tabs. Comparing whole lines makes a half-written device fail, not just a
    // missing one.
    return deviceId + "\t" + status + "\t" + uid_ + "\t0\tFront till";
  }

  // The private cluster's pg_ctl, run as the cluster's owner.
  int pgCtl(std::vector<std::string> arguments) const {
    // With -w pg_ctl returns only once the server has stopped or started, so the caller can go
    // straight on to the next step.
    arguments.insert(arguments.end(), {"-w", "-D", (fs::path(dataFolder_) / "postgres").string()});
    // The launch names pg_ctl as the program to run in place of carvelo-syncd, so the same process
    // wrapper collects its output and status.
    SyncdProcess process(arguments, SyncdLaunch{false, (service::PrivateCluster::binaryFolder() / "pg_ctl").string()});
    const int status = process.finish();
    EXPECT_EQ(status, 0) << process.output();
    return status;
  }

  // A request on a new connection, sent again while a worker answers that it lost the database (each worker
  // finds its own connection gone once).
  TestResponse request(const std::string& method, const std::string& target, const std::string& body = {}) const {
    TestResponse answer;
    // A new connection for each attempt gives another worker the chance to answer. If all 64
    // attempts meet a 503, that last answer is returned and the caller's own check fails.
    // Repeating a POST is acceptable here because a push that is sent again must not be journalled
    // twice.
    for (int attempt = 0; attempt < 64; ++attempt) {
      answer = connect()->request(method, target, body, bearer());
      if (answer.status != 503) break;
    }
    return answer;
  }

  // The device's last seq and the whole journal, as the device reads them.
  std::string syncState() const {
    // Both answers are joined into one string, so a single comparison notices a sequence that
    // moved without a journal entry as well as an entry without its sequence.
    return request("GET", "/v1/shops/shop-1/sync/status?deviceId=till-1").body + "\n" +
           request("GET", kPullTarget).body;
  }

  // Both are empty until openShop() has run.
  std::string uid_;
  std::string token_;
};

TEST_F(SyncdDurability, AKillInTheMiddleOfAWriteLeavesNoDeviceOrACompleteOne) {
  std::unique_ptr<SyncdProcess> service = serve();
  ASSERT_NO_FATAL_FAILURE(openShop());
  // The plain service ends here because each case below starts its own process on the folder, with
  // one fault armed.
  service->signal(SIGTERM);
  ASSERT_EQ(service->finish(), 0) << service->output();

  // It decides which process carries the fault: the service for a registration, the admin command
  // itself for an approval.
  enum class Write { registration, approval };
  // The order of the cases matters. For example, till-3 is left pending by the registration that
  // aborts after its commit, and the last case then approves it; till-2 is pending from its
  // registration and must still be so when its approval is killed before the commit.
  struct Case {
    std::string fault;
    Write write;
    std::string deviceId;
    std::string status;  // of the device after the kill; "" for none
  };
  // The approvals work on the devices the registrations before them left.
  const std::vector<Case> cases = {
      {"stall-before-commit:register-device", Write::registration, "till-1", ""},
      {"stall-before-answer:" + std::string(kRegisterRoute), Write::registration, "till-2", "pending"},
      {"abort-after-commit:register-device", Write::registration, "till-3", "pending"},
      {"stall-before-commit:approve-device", Write::approval, "till-2", "pending"},
      {"abort-after-commit:approve-device", Write::approval, "till-3", "approved"},
  };
  for (const Case& c : cases) {
    const SyncdLaunch launch{false, CARVELO_SYNCD_FAULTS_PATH, c.fault};
    std::unique_ptr<SyncdProcess> killed;
    std::unique_ptr<TlsTestClient> client;
    if (c.write == Write::registration) {
      killed = serve(launch);
      client = connect();
      ASSERT_TRUE(client->send(registration(c.deviceId))) << c.fault;
    } else {
      // Started directly, not through admin(), which returns only a finished command: this one has
      // to be killed while it runs.
      killed = std::make_unique<SyncdProcess>(inFolder({"admin", "approve-device", kShop, c.deviceId}), launch);
    }
    // A stalled process waits at its fault, so the kill must not come before the output shows that
    // it got there; sent earlier, it could strike before the write had begun. The aborting faults
    // need no signal.
    if (c.fault.rfind("stall-", 0) == 0) {
      ASSERT_TRUE(killed->readUntil("fault: stalled")) << c.fault << ": " << killed->output();
      killed->signal(SIGKILL);
    }
    // finish() gives -1 for a process that was killed instead of exiting with a status of its own.
    EXPECT_EQ(killed->finish(), -1) << c.fault << ": " << killed->output();
    if (client) {
      EXPECT_FALSE(client->readResponse()) << c.fault << ": no answer from a killed service";
    }
    // The commit is the dividing line. A kill before it leaves till-1 unknown, while till-2 is
    // pending although its client never had an answer.
    EXPECT_EQ(deviceLine(c.deviceId), c.status.empty() ? "" : completeLine(c.deviceId, c.status)) << c.fault;
  }
}

TEST_F(SyncdDurability, ARestartAfterKillingServiceAndClusterServesTheSameShopsMembersAndDevices) {
  std::unique_ptr<SyncdProcess> service = serve();
  ASSERT_NO_FATAL_FAILURE(openShop());
  ASSERT_NO_FATAL_FAILURE(approveDevice("till-1"));
  ASSERT_EQ(admin({"add-member", kShop, "uid-cashier", "cashier"}).status, 0);

  // What the store serves: the owner's businesses, the device's sequence and
  // evidence (role and epoch), and the shop's devices.
  const auto served = [&] {
    // A new connection on each call, because the second call talks to the restarted service.
    auto client = connect();
    std::vector<std::string> answers;
    for (const char* target : {"/v1/shops/", "/v1/shops/shop-1/sync/status?deviceId=till-1"}) {
      const TestResponse response = client->request("GET", target, {}, bearer());
      answers.push_back(std::to_string(response.status) + " " + response.body);
    }
    Json evidence =
        parseJson(client->request("GET", "/v1/shops/shop-1/authorization/evidence?deviceId=till-1", {}, bearer()).body);
    // The server's time differs from call to call and would make the two snapshots unequal even
    // when nothing was lost.
    evidence.erase("serverTime");
    answers.push_back(evidence.dump());
    answers.push_back(admin({"list-devices", kShop}).output);
    // This sets the role the cashier already has, so the output speaks of the membership and can
    // be compared between the two calls.
    answers.push_back(admin({"set-role", kShop, "uid-cashier", "cashier"}).output);
    return answers;
  };
  const std::vector<std::string> before = served();
  // Without these two checks, the same error before and after the restart would pass as equal.
  EXPECT_EQ(before[0].rfind("200 ", 0), 0u) << before[0];
  EXPECT_EQ(before[1].rfind("200 ", 0), 0u) << before[1];

  // Neither the service nor the cluster is asked to stop, so the next start has to cope with what
  // both left on disk.
  service->signal(SIGKILL);
  EXPECT_EQ(service->finish(), -1);
  ASSERT_TRUE(killCluster());

  service = serve();
  ASSERT_NE(port_, 0) << service->output();
  EXPECT_EQ(served(), before);
  service->signal(SIGTERM);
  EXPECT_EQ(service->finish(), 0) << service->output();
}

TEST_F(SyncdDurability, APushWhoseAnswerOrDatabaseWasLostIsJournalledOnce) {
  std::unique_ptr<SyncdProcess> service = serve();
  ASSERT_NO_FATAL_FAILURE(openShop());
  ASSERT_NO_FATAL_FAILURE(approveDevice("till-1"));
  service->signal(SIGTERM);
  ASSERT_EQ(service->finish(), 0) << service->output();
  // Operation n has the id "expense-n" and the sequence number n, so a test can choose the next
  // number, skip one or reuse an id.
  const auto expense = [](int number) {
    return wireOperation("expense-" + std::to_string(number), number, expensePayload(number, "2026-01-15"));
  };
  // The bodies are kept as text so that a retry sends exactly the same bytes as the first attempt.
  const std::string first = pushBody("till-1", {expense(1), expense(2)}).dump();
  const std::string second = pushBody("till-1", {expense(3)}).dump();

  // Killed after its COMMIT, before it answered: the retry answers what was committed.
  std::unique_ptr<SyncdProcess> killed =
      serve({false, CARVELO_SYNCD_FAULTS_PATH, "abort-before-answer:" + std::string(kPushRoute)});
  std::unique_ptr<TlsTestClient> client = connect();
  ASSERT_TRUE(client->send(formatRequest("POST", kPushTarget, first, bearer())));
  // The process aborts by itself at the fault, so the test only waits for its end.
  EXPECT_EQ(killed->finish(), -1) << killed->output();
  EXPECT_FALSE(client->readResponse());
  service = serve();
  const TestResponse retried = request("POST", kPushTarget, first);
  ASSERT_EQ(retried.status, 200) << retried.body;
  const Json results = parseJson(retried.body).at("results");
  const Json entries = parseJson(request("GET", kPullTarget).body).at("entries");
  // Two operations were pushed twice by now; journalling the retry again would give four entries.
  ASSERT_EQ(entries.size(), 2u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(results.at(i).at("status"), "accepted") << results.at(i).dump();
    // Every member of a retried result has to equal the journal entry in the same place, which
    // shows that the retry reports the stored operation and not a new one.
    for (const auto& [member, value] : results.at(i).items()) EXPECT_EQ(entries.at(i).at(member), value) << member;
  }
  EXPECT_EQ(request("POST", kPushTarget, first).body, retried.body);

  // Refused pushes keep nothing.
  const std::string committed = syncState();
  std::vector<Json> twentySix;
  // Numbers 3 to 28 make 26 operations that follow on from the committed 1 and 2, so their count
  // is the only reason left to refuse them.
  for (int seq = 3; seq <= 28; ++seq) twentySix.push_back(expense(seq));
  // The id "expense-1" is taken, but 3 is the next free number, so the refusal must come from the
  // id and not from the sequence.
  Json reused = expense(1);
  reused["seq"] = 3;
  struct Refused {
    const char* what;
    std::string body;
    int status;
  };
  // Cutting the last character removes the closing brace of the body. Operation 4 skips number 3,
  // which is the gap.
  const Refused refusals[] = {
      {"26 operations", pushBody("till-1", twentySix).dump(), 400},
      {"not JSON", second.substr(0, second.size() - 1), 400},
      {"a gap", pushBody("till-1", {expense(4)}).dump(), 409},
      {"a reused id", pushBody("till-1", {reused}).dump(), 409},
  };
  for (const Refused& r : refusals) EXPECT_EQ(request("POST", kPushTarget, r.body).status, r.status) << r.what;
  // A body of 1,048,577 bytes is refused on its declared length, before a careful client sends it.
  std::unique_ptr<TlsTestClient> careful = connect();
  // Only the headers are sent, with a length one byte above 1024 * 1024. The client waits for
  // leave to send the body, so a service that waited for the body first would never answer 413.
  ASSERT_TRUE(careful->send(std::string("POST ") + kPushTarget + " HTTP/1.1\r\nHost: sync.carvelo.test\r\n" +
                            "Authorization: Bearer " + token_ + "\r\nExpect: 100-continue\r\n" +
                            "Content-Length: 1048577\r\n\r\n"));
  const std::optional<TestResponse> tooLarge = careful->readResponse();
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 413);
  EXPECT_EQ(syncState(), committed);
  service->signal(SIGTERM);
  ASSERT_EQ(service->finish(), 0) << service->output();

  // The database stops at once while a push waits before its COMMIT: 503, nothing journalled; once it runs
  // again the retry commits once.
  service = serve({false, CARVELO_SYNCD_FAULTS_PATH, "stall-before-commit:push"});
  client = connect();
  ASSERT_TRUE(client->send(formatRequest("POST", kPushTarget, second, bearer())));
  // Only now is the push known to be inside its open transaction, which is where the database has
  // to vanish.
  ASSERT_TRUE(service->readUntil("fault: stalled")) << service->output();
  // An immediate stop ends the server without an orderly shutdown, so the open transaction is
  // lost.
  ASSERT_EQ(pgCtl({"stop", "-m", "immediate"}), 0);
  // The signal lets the stalled push go on to its COMMIT, which now finds no database.
  service->signal(SIGUSR1);
  const std::optional<TestResponse> lost = client->readResponse();
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->status, 503) << lost->body;
  // pg_ctl restart also starts a server that is not running, and -l sends the server's output to
  // the log file.
  ASSERT_EQ(pgCtl({"restart", "-l", (fs::path(dataFolder_) / "postgres.log").string()}), 0);
  EXPECT_EQ(syncState(), committed);
  // The same process, with its fault still named, takes the retry and has to complete it, so the
  // stall applies to the first push only.
  const TestResponse retriedSecond = request("POST", kPushTarget, second);
  ASSERT_EQ(retriedSecond.status, 200) << retriedSecond.body;
  // Two entries were journalled before, so this one gets cursor 3; had the lost push left anything
  // behind, the number or the count below would differ.
  EXPECT_EQ(parseJson(retriedSecond.body).at("results").at(0).at("cursor"), 3);
  EXPECT_EQ(request("POST", kPushTarget, second).body, retriedSecond.body);
  EXPECT_EQ(parseJson(request("GET", kPullTarget).body).at("entries").size(), 3u);
  service->signal(SIGTERM);
  EXPECT_EQ(service->finish(), 0) << service->output();
}

}  // namespace syncd_durability_test
}  // namespace carvelo::testing
