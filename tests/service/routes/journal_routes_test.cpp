/*
 * Reads a shop's journal back page by page through pull and bootstrap. The journal helper writes
 * numbered entries and sets the shop's head; pull then answers the entries past a cursor, and
 * bootstrap does the same up to a pin. A reader goes on by sending nextCursor as the next after
 * while hasMore is true, and the tests check both values at the end, past the end and where size
 * cuts a page. Successful pages are parsed from bodyText, not taken from body.
 */
#include "service/routes/journal_page.h"
#include "service/routes/shop_routes_fixture.h"
#include "service/store/journal_store.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace journal_routes_test {

class JournalRoutesTest : public ShopRoutesTest {
 protected:
  void SetUp() override {
    ShopRoutesTest::SetUp();
    uid_ = member("owner");
    device_ = device(uid_);
  }

  // Entries 1..count of this device, each with an operation of about `operationBytes`; the head follows.
  void journal(int count, std::size_t operationBytes = 0) {
    service::JournalStore store(connection());
    for (int cursor = 1; cursor <= count; ++cursor) {
      service::JournalEntry entry;
      entry.cursor = cursor;
      entry.operationId = "op-" + std::to_string(cursor);
      entry.deviceId = device_;
      entry.uid = uid_;
      entry.seq = cursor;
      // The pad sets the size of the entry; with operationBytes 0 it is an empty string.
      entry.operation = R"({"operationId":"op-)" + std::to_string(cursor) + R"(","seq":)" + std::to_string(cursor) +
                        R"(,"type":"ledger.commit.v2","payload":{"pad":")" + std::string(operationBytes, 'x') +
                        R"("}})";
      // Even cursors are conflicts that need review, odd ones are accepted with effects and an
      // acceptance, so journal(2) already holds one of each.
      if (cursor % 2 == 0) {
        entry.conflictCode = "versionMismatch";
        entry.reviewRequired = true;
      } else {
        entry.effects = R"([{"collection":"sales"}])";
        entry.acceptance = R"({"acceptedAt":"2026-12-16T00:00:00.000Z"})";
      }
      store.append(shop_, entry);
    }
    // The head bounds the pin: after journal(3) a pin of 4 is refused, and after journal(5)
    // bootstrap without a pin answers 5.
    connection().exec("UPDATE shop SET journal_head = $2 WHERE id = $1", {shop_, std::int64_t{count}});
  }

  service::RouteAnswer pull(std::map<std::string, std::string> query) {
    // emplace keeps a deviceId that the query already has and adds this one otherwise.
    query.emplace("deviceId", device_);
    return routes_.pull(connection(), call(uid_, shop_, std::move(query)));
  }
  service::RouteAnswer bootstrap(std::map<std::string, std::string> query) {
    query.emplace("deviceId", device_);
    return routes_.bootstrap(connection(), call(uid_, shop_, std::move(query)));
  }

  static std::vector<std::int64_t> cursorsOf(const Json& page) {
    std::vector<std::int64_t> cursors;
    for (const Json& entry : page.at("entries")) cursors.push_back(entry.at("cursor").get<std::int64_t>());
    return cursors;
  }

  // An owner and that owner's approved device, made anew for each test.
  std::string uid_;
  std::string device_;
};

TEST_F(JournalRoutesTest, PullAnswersTheEntriesAfterTheCursorUpToTheLimit) {
  journal(5);
  struct Case {
    const char* after;
    const char* limit;
    std::vector<std::int64_t> cursors;
    std::int64_t next;
    bool hasMore;
  };
  // Limit 2 after 0 leaves more to read. After 4 with limit 1 the page is full yet nothing
  // follows, so hasMore cannot be judged by a full page. After 9, past the head of 5, the page is
  // empty and nextCursor stays 9 instead of falling back to 5.
  const Case cases[] = {
      {"0", "2", {1, 2}, 2, true}, {"2", "100", {3, 4, 5}, 5, false}, {"4", "1", {5}, 5, false},
      {"5", "100", {}, 5, false},  {"9", "10", {}, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("after ") + c.after + " limit " + c.limit);
    const service::RouteAnswer answer = pull({{"after", c.after}, {"limit", c.limit}});
    ASSERT_EQ(answer.status, 200);
    const Json page = Json::parse(answer.bodyText);
    EXPECT_EQ(memberNames(page), (std::vector<std::string>{"entries", "nextCursor", "hasMore"}));
    EXPECT_EQ(cursorsOf(page), c.cursors);
    EXPECT_EQ(page.at("nextCursor"), c.next);
    EXPECT_EQ(page.at("hasMore"), c.hasMore);
  }
}

TEST_F(JournalRoutesTest, EntriesCarryTheirVerdictAndTheOperationAsPushed) {
  journal(2);
  const Json page = Json::parse(pull({{"after", "0"}, {"limit", "2"}}).bodyText);
  const std::vector<std::string> members = {"operationId", "cursor",     "status",        "operation",
                                            "seq",         "deviceId",   "uid",           "conflictCode",
                                            "effects",     "acceptance", "reviewRequired"};
  const Json& accepted = page.at("entries").at(0);
  // Asks for all eleven names although this entry has no conflict: a member without a value is
  // there as null, not left out.
  EXPECT_EQ(memberNames(accepted), members);
  EXPECT_EQ(accepted.at("operationId"), "op-1");
  EXPECT_EQ(accepted.at("status"), "accepted");
  // The stored text comes back as a JSON object inside the page, not as a quoted string.
  EXPECT_EQ(accepted.at("operation"),
            Json::parse(R"({"operationId":"op-1","seq":1,"type":"ledger.commit.v2","payload":{"pad":""}})"));
  EXPECT_EQ(accepted.at("seq"), 1);
  EXPECT_EQ(accepted.at("deviceId"), device_);
  EXPECT_EQ(accepted.at("uid"), uid_);
  EXPECT_TRUE(accepted.at("conflictCode").is_null());
  EXPECT_EQ(accepted.at("effects"), Json::parse(R"([{"collection":"sales"}])"));
  EXPECT_EQ(accepted.at("acceptance"), Json::parse(R"({"acceptedAt":"2026-12-16T00:00:00.000Z"})"));
  EXPECT_EQ(accepted.at("reviewRequired"), false);

  const Json& conflict = page.at("entries").at(1);
  EXPECT_EQ(conflict.at("status"), "conflict");
  EXPECT_EQ(conflict.at("conflictCode"), "versionMismatch");
  // No effects were stored for this entry and they read as an empty array, while the missing
  // acceptance reads as null.
  EXPECT_EQ(conflict.at("effects"), Json::array());
  EXPECT_TRUE(conflict.at("acceptance").is_null());
  EXPECT_EQ(conflict.at("reviewRequired"), true);
}

TEST_F(JournalRoutesTest, APageStopsBeforeTheEntryThatWouldTakeItOverTwoMillionBytes) {
  // Three entries carry 1,950,000 bytes of padding and fit; a fourth would make 2,600,000. Size
  // ends the page here, as the limit of 100 is far off.
  journal(4, 650'000);
  const service::RouteAnswer first = pull({{"after", "0"}, {"limit", "100"}});
  EXPECT_LE(static_cast<std::int64_t>(first.bodyText.size()), service::kJournalPageBodyLimit);
  const Json page = Json::parse(first.bodyText);
  EXPECT_EQ(cursorsOf(page), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(page.at("nextCursor"), 3);
  EXPECT_EQ(page.at("hasMore"), true);
  // The entry that was held back opens the next page, so none is lost at the cut.
  EXPECT_EQ(cursorsOf(Json::parse(pull({{"after", "3"}, {"limit", "100"}}).bodyText)), (std::vector<std::int64_t>{4}));
}

TEST_F(JournalRoutesTest, BootstrapRunsUpToItsPin) {
  journal(5);
  struct Case {
    std::map<std::string, std::string> query;
    std::vector<std::int64_t> cursors;
    std::int64_t next;
    bool hasMore;
    std::int64_t pin;
  };
  // Without a pin the head, 5, is used. With pin 3 the page ends at 3 and hasMore is false
  // although entries 4 and 5 exist. Starting at the pin gives an empty page, and so does pin 0
  // from the very start.
  const Case cases[] = {
      {{{"after", "0"}, {"limit", "2"}}, {1, 2}, 2, true, 5},
      {{{"after", "0"}, {"limit", "100"}, {"pinnedCursor", "3"}}, {1, 2, 3}, 3, false, 3},
      {{{"after", "2"}, {"limit", "100"}, {"pinnedCursor", "3"}}, {3}, 3, false, 3},
      {{{"after", "3"}, {"limit", "100"}, {"pinnedCursor", "3"}}, {}, 3, false, 3},
      {{{"after", "0"}, {"limit", "100"}, {"pinnedCursor", "0"}}, {}, 0, false, 0},
  };
  for (const Case& c : cases) {
    const service::RouteAnswer answer = bootstrap(c.query);
    ASSERT_EQ(answer.status, 200);
    const Json page = Json::parse(answer.bodyText);
    EXPECT_EQ(memberNames(page),
              (std::vector<std::string>{"entries", "nextCursor", "hasMore", "contractVersion", "pinnedCursor"}));
    EXPECT_EQ(cursorsOf(page), c.cursors);
    EXPECT_EQ(page.at("nextCursor"), c.next);
    EXPECT_EQ(page.at("hasMore"), c.hasMore);
    EXPECT_EQ(page.at("contractVersion"), 2);
    EXPECT_EQ(page.at("pinnedCursor"), c.pin);
  }
}

TEST_F(JournalRoutesTest, MalformedPagesAndPinsAreRefused) {
  journal(3);
  struct Case {
    bool isBootstrap;
    std::map<std::string, std::string> query;
    const char* code;
  };
  // The helpers add the deviceId, so its absence is not what fails. Limits 0 and 101 lie just
  // outside 1 to 100, and the long run of nines exceeds the 64-bit maximum, 9223372036854775807.
  // invalidPin is for a number that does not fit: 4 is above the head of 3, and 2 is below the
  // after of 3. A pin of "x", or a pin sent to pull, is an invalidRequest.
  const Case cases[] = {
      {false, {{"limit", "10"}}, "invalidRequest"},
      {false, {{"after", "0"}}, "invalidRequest"},
      {false, {{"after", "0"}, {"limit", "0"}}, "invalidRequest"},
      {false, {{"after", "0"}, {"limit", "101"}}, "invalidRequest"},
      {false, {{"after", "-1"}, {"limit", "10"}}, "invalidRequest"},
      {false, {{"after", "+1"}, {"limit", "10"}}, "invalidRequest"},
      {false, {{"after", "1e2"}, {"limit", "10"}}, "invalidRequest"},
      {false, {{"after", "99999999999999999999"}, {"limit", "10"}}, "invalidRequest"},
      {false, {{"after", "0"}, {"limit", "10"}, {"pinnedCursor", "3"}}, "invalidRequest"},
      {true, {{"after", "0"}, {"limit", "10"}, {"pinnedCursor", "4"}}, "invalidPin"},
      {true, {{"after", "3"}, {"limit", "10"}, {"pinnedCursor", "2"}}, "invalidPin"},
      {true, {{"after", "0"}, {"limit", "10"}, {"pinnedCursor", "x"}}, "invalidRequest"},
      {true, {{"after", "0"}, {"limit", "10"}, {"other", "1"}}, "invalidRequest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Json(c.query).dump());
    expectRefusal(c.isBootstrap ? bootstrap(c.query) : pull(c.query), 400, c.code);
  }
}

TEST_F(JournalRoutesTest, PagesShareTheDeviceRefusals) {
  for (const AccessCase& c : accessRefusals()) {
    SCOPED_TRACE(c.what);
    // Built in full and sent past the helpers, which would call with uid_ and shop_ instead of the
    // case's own.
    const std::map<std::string, std::string> query = {{"deviceId", c.deviceId}, {"after", "0"}, {"limit", "10"}};
    expectRefusal(routes_.pull(connection(), call(c.uid, c.shopId, query)), c.status, c.code);
    expectRefusal(routes_.bootstrap(connection(), call(c.uid, c.shopId, query)), c.status, c.code);
  }
}

}  // namespace journal_routes_test
}  // namespace carvelo::testing
