/*
 * Pushes expenses over HTTPS while other requests read the same shop's journal, and checks that
 * readers never meet a gap in the cursors. pushExpenses writes numbered operations, page fetches
 * one piece of the journal, and contiguousCursors checks it and returns its cursors, the last of
 * which is where the next read starts. One test runs pushers and readers on threads of their own;
 * the other alternates pages and pushes on one connection.
 */
#include "service/app/service_under_load_fixture.h"
#include "service/support/push_operations.h"

#include <gtest/gtest.h>

#include <thread>

namespace carvelo::testing {
namespace journal_under_load_test {

using service::testing::TlsTestClient;

// Devices pushing expenses to the service in this process while others read its journal.
class JournalUnderLoadTest : public ServiceUnderLoadTest {
 protected:
  // `pushes` pushes of `perPush` new expenses each, seqs from `firstSeq`; expense numbers from `firstNumber`.
  void pushExpenses(TlsTestClient& https, const std::string& deviceId, std::int64_t firstSeq, int pushes, int perPush,
                    std::int64_t firstNumber) {
    std::int64_t seq = firstSeq;
    for (int push = 0; push < pushes; ++push) {
      std::vector<Json> operations;
      // `seq` runs on from push to push while `i` starts again: 6 pushes of 5 from seq 1 send 1 to
      // 5, then 6 to 10, up to 30. The operation ids are built from it, so they don't repeat
      // within a device.
      for (int i = 0; i < perPush; ++i, ++seq) {
        operations.push_back(wireOperation(deviceId + "-" + std::to_string(seq), seq,
                                           expensePayload(firstNumber + seq - firstSeq, "2026-12-16")));
      }
      const auto answer = https.request("POST", "/v1/shops/" + shop_ + "/sync/push",
                                        pushBody(deviceId, std::move(operations)).dump(), bearer(token_));
      // A failure leaves just this method; callers that must stop as well wrap the call in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_EQ(answer.status, 200) << answer.body;
      for (const Json& result : Json::parse(answer.body).at("results")) {
        EXPECT_EQ(result.at("status"), "accepted") << result.dump();
      }
    }
  }

  // `more` is appended as it stands, so it must begin with "&". A status other than 200 is
  // recorded but the body is still returned, so callers check for failure before they use it.
  Json page(TlsTestClient& https, const char* route, const std::string& deviceId, std::int64_t after, int limit,
            const std::string& more = "") {
    const auto answer = https.request("GET",
                                      "/v1/shops/" + shop_ + "/sync/" + route + "?deviceId=" + deviceId +
                                          "&after=" + std::to_string(after) + "&limit=" + std::to_string(limit) + more,
                                      {}, bearer(token_));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return Json::parse(answer.body);
  }

  // The page's cursors, after checking that they follow `after` without a gap and that nextCursor is the last.
  static std::vector<std::int64_t> contiguousCursors(const Json& page, std::int64_t after) {
    std::vector<std::int64_t> cursors;
    for (const Json& entry : page.at("entries")) {
      cursors.push_back(entry.at("cursor").get<std::int64_t>());
      EXPECT_EQ(cursors.back(), after + static_cast<std::int64_t>(cursors.size())) << "a gap after " << after;
    }
    // An empty page must hand back `after`, so that a reader asks again from the same place.
    EXPECT_EQ(page.at("nextCursor"), cursors.empty() ? after : cursors.back());
    return cursors;
  }
};

TEST_F(JournalUnderLoadTest, PullsSeeContiguousCursorsWhileEightDevicesPush) {
  constexpr int kDevices = 8;
  constexpr int kPushes = 6;
  constexpr int kPerPush = 5;
  // 8 × 6 × 5 = 240 operations, and the shop is new, so the last cursor is 240 and the loops below
  // end there.
  constexpr std::int64_t kTotal = kDevices * kPushes * kPerPush;
  std::vector<std::string> devices;
  for (int i = 0; i < kDevices; ++i) devices.push_back(approvedDevice());

  std::vector<std::thread> threads;
  for (int i = 0; i < kDevices; ++i) {
    // `i` is captured by value because the loop changes it. Expense numbers lie 1000 apart, 1000
    // to 1029 for the first device and 8000 to 8029 for the last, so no two devices use the same
    // one.
    threads.emplace_back([&, i] { pushExpenses(*client(), devices[i], 1, kPushes, kPerPush, 1000 * (i + 1)); });
  }
  // Readers with small and full pages follow the journal until it is complete.
  for (const int limit : {7, 100}) {
    threads.emplace_back([&, limit] {
      auto https = client();
      for (std::int64_t after = 0; after < kTotal;) {
        const Json read = page(*https, "pull", devices[0], after, limit);
        // If a pusher failed, the journal would never reach kTotal and this loop would not end. It
        // also keeps an error body from being read as a page.
        if (::testing::Test::HasFailure()) return;
        const std::vector<std::int64_t> cursors = contiguousCursors(read, after);
        if (!cursors.empty()) after = cursors.back();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Each device's operations are journalled once, in the order of their seqs.
  std::map<std::string, std::int64_t> lastSeq;
  auto https = client();
  for (std::int64_t after = 0; after < kTotal;) {
    const Json read = page(*https, "pull", devices[0], after, 100);
    // The pushers are done, so an empty page here would repeat forever.
    ASSERT_FALSE(read.at("entries").empty());
    contiguousCursors(read, after);
    for (const Json& entry : read.at("entries")) {
      std::int64_t& seq = lastSeq[entry.at("deviceId").get<std::string>()];
      // A new entry in the map starts at 0, so a device's first seq must be 1 and each later one a
      // step higher; a repeated, lost or swapped operation fails.
      EXPECT_EQ(entry.at("seq"), ++seq);
    }
    after = read.at("nextCursor").get<std::int64_t>();
  }
  EXPECT_EQ(page(*https, "pull", devices[0], kTotal, 100).at("entries").size(), 0u);
  EXPECT_EQ(lastSeq.size(), static_cast<std::size_t>(kDevices));
}

TEST_F(JournalUnderLoadTest, ABootstrapKeepsItsPinWhilePushesGoOn) {
  const std::string joining = approvedDevice();
  const std::string pushing = approvedDevice();
  auto https = client();
  // 20 pushes of 25 fill cursors 1 to 500, the state that the bootstrap must pin.
  ASSERT_NO_FATAL_FAILURE(pushExpenses(*https, pushing, 1, 20, 25, 1));

  std::vector<std::int64_t> replayed;
  std::int64_t seq = 501;
  // Empty for the first request, which leaves the pin to the service; later requests send it back.
  std::string pin;
  for (bool more = true; more;) {
    const std::int64_t after = replayed.empty() ? 0 : replayed.back();
    const Json read = page(*https, "bootstrap", joining, after, 100, pin);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(read.at("pinnedCursor"), 500);
    pin = "&pinnedCursor=500";
    for (std::int64_t cursor : contiguousCursors(read, after)) replayed.push_back(cursor);
    more = read.at("hasMore").get<bool>();
    // The journal grows by 5 after each page, which must move neither the pin nor the end of the
    // replay. `seq` is also the expense number, carrying on from the first 500.
    ASSERT_NO_FATAL_FAILURE(pushExpenses(*https, pushing, seq, 1, 5, seq));
    seq += 5;
  }
  ASSERT_EQ(replayed.size(), 500u);
  EXPECT_EQ(replayed.back(), 500);
  const Json next = page(*https, "pull", joining, 500, 100);
  // With full pages the replay takes five rounds, so `seq` ends at 526 and the 25 expenses pushed
  // meanwhile follow the pin.
  EXPECT_EQ(contiguousCursors(next, 500).size(), static_cast<std::size_t>(seq - 501));
}

}  // namespace journal_under_load_test
}  // namespace carvelo::testing
