/*
 * Tests how a dashboard snapshot becomes notification events, how those are hashed and published,
 * and how host replies are decoded. localNotificationEvents picks the expiry, stock and follow-up
 * keys, publishArguments hashes them with the workspace key, and the client sends the result
 * through a channel. FakeNotificationChannel records the calls and answers through its respond
 * function, which a test sets before calling. Small builders make snapshots around one fixed date.
 */
#include "app/notification_channel_client.h"

#include "app/fake_notification_channel.h"
#include "core/records/business_ledger.h"
#include "core/support/digest_key.h"
#include "core/support/errors.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace notification_channel_client_test {

using testing::FakeNotificationChannel;

// A fixed reference date keeps the expiry and follow-up results independent of the clock.
const DateTime kToday = DateTime::utc(2026, 8, 10, 15, 30);

MedicineBatch batch(const QString& id, const QString& medicineId, std::int64_t quantity, DateTime expiresAt,
                    std::int64_t threshold = 0) {
  MedicineBatch made;
  made.id = id;
  // The medicine ID doubles as the name, and the batch ID as the batch number, so a case needs few
  // arguments.
  made.medicineName = medicineId;
  made.medicineId = medicineId;
  made.batchNumber = id;
  made.manufacturedAt = DateTime::utc(2025, 1, 1);
  made.expiresAt = expiresAt;
  made.quantity = quantity;
  made.lowStockThreshold = threshold;
  return made;
}

Medicine medicine(const QString& id, std::int64_t threshold) {
  Medicine made;
  made.id = id;
  made.name = id;
  made.lowStockThreshold = threshold;
  return made;
}

Sale sale(const QString& id, DateTime date) {
  Sale made;
  made.id = id;
  made.invoice = id;
  // The sale's ID is what the reminder statuses in snapshotOf use as their key.
  made.customer = QStringLiteral("Customer ") + id;
  made.date = date;
  return made;
}

SnapshotPtr snapshotOf(QList<MedicineBatch> batches, QList<Medicine> medicines = {}, QList<Sale> sales = {},
                       StringMap reminderStatuses = {}) {
  SnapshotData data;
  data.referenceDate = kToday;
  data.batches = batches;
  data.medicines = medicines;
  data.sales = sales;
  LedgerChanges changes;
  // Reminder statuses live in the ledger and not on the sale, so they enter the snapshot through a
  // changed copy of an empty ledger.
  changes.reminderStatuses = reminderStatuses;
  data.ledger = BusinessLedger().copyWith(changes);
  return DashboardSnapshot::create(std::move(data));
}

TEST(LocalNotificationEvents, ExpiryKeysNameBatchDayAndState) {
  // The cases sit around both edges of the near period. 9 August is expired, while 10 August, the
  // reference day, is still near. 10 November is the last near day, even at 18:00, and 11 November
  // gives nothing. A batch with quantity 0 gives no key although it has expired.
  const SnapshotPtr snapshot = snapshotOf({
      batch("expired", "m1", 3, DateTime::utc(2026, 8, 9)),
      batch("empty-expired", "m1", 0, DateTime::utc(2026, 8, 9)),
      batch("edge", "m1", 5, DateTime::utc(2026, 11, 10, 18)),
      batch("after-edge", "m1", 5, DateTime::utc(2026, 11, 11)),
      batch("today", "m1", 1, DateTime::utc(2026, 8, 10, 23)),
  });
  const LocalNotificationEvents events = localNotificationEvents(snapshot);
  // The key holds midnight of the expiry day, so 18:00 and 23:00 disappear from it. The state is
  // part of the key, so a batch that goes from near to expired gets a new one. Keys follow the
  // order of the batches.
  EXPECT_EQ(events.expiry, QStringList({R"(["expired","2026-08-09T00:00:00.000Z","expired"])",
                                        R"(["edge","2026-11-10T00:00:00.000Z","near"])",
                                        R"(["today","2026-08-10T00:00:00.000Z","near"])"}));
}

TEST(LocalNotificationEvents, StockKeysNeedSellableStockAtMostTheThreshold) {
  // With a threshold of 4, a stock of 4 counts as low and 5 does not. No stock at all gives no
  // key, and expired units are not sellable, so the medicine with 2 expired units counts as having
  // none.
  const SnapshotPtr snapshot = snapshotOf(
      {batch("b-at", "at", 4, DateTime::utc(2028, 1, 1)), batch("b-above", "above", 5, DateTime::utc(2028, 1, 1)),
       batch("b-none", "none", 0, DateTime::utc(2028, 1, 1)),
       batch("b-expired", "expiredOnly", 2, DateTime::utc(2026, 1, 1))},
      {medicine("at", 4), medicine("above", 4), medicine("none", 4), medicine("expiredOnly", 4)});
  EXPECT_EQ(localNotificationEvents(snapshot).stock, QStringList({"at"}));
}

TEST(LocalNotificationEvents, FollowupKeysAreDueUnhandledReminders) {
  const SnapshotPtr snapshot =
      snapshotOf({}, {},
                 {sale("due", DateTime::utc(2025, 8, 1)), sale("contacted", DateTime::utc(2025, 8, 1)),
                  sale("dismissed", DateTime::utc(2025, 8, 1)), sale("recent", DateTime::utc(2026, 7, 1))},
                 StringMap{{"contacted", "Contacted"}, {"dismissed", "Dismissed"}});
  EXPECT_EQ(localNotificationEvents(snapshot).followup, QStringList({"due"}));
}

TEST(NotificationHash, IsSha256OfCompactJsonWithMinimalEscaping) {
  // Quotes and newlines are escaped, but é stays as it is. The hash is taken over this text, so a
  // different escaping would change the identities.
  EXPECT_EQ(compactJsonTextArray({"a\"b", "é", "x\ny"}), QStringLiteral("[\"a\\\"b\",\"é\",\"x\\ny\"]"));
  // The scope hashes a JSON array and not joined text, so the borders between the parts count
  // towards the result.
  EXPECT_EQ(notificationWorkspaceScope("key"), sha256Hex(QByteArrayLiteral(R"(["workspace","key"])")));
  // SHA-256 gives 32 bytes, written as 64 hex digits.
  EXPECT_EQ(notificationWorkspaceScope("key").size(), 64);
}

TEST(AndroidNotificationStatus, Decoding) {
  struct Case {
    const char* name;
    Json reply;
    bool valid;
  };
  // Extra members are tolerated, but both flags must be present as real booleans; the text "true"
  // is not converted.
  const Case cases[] = {
      {"both booleans", Json{{"optedIn", true}, {"allowed", false}}, true},
      {"extra member", Json{{"optedIn", true}, {"allowed", true}, {"osState", "x"}}, true},
      {"missing allowed", Json{{"optedIn", true}}, false},
      {"text flag", Json{{"optedIn", "true"}, {"allowed", true}}, false},
      {"not a map", Json::array({true, true}), false},
      {"null", Json(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.valid) {
      EXPECT_NO_THROW(AndroidNotificationStatus::decode(c.reply));
    } else {
      // Catching FormatError alone means that any other exception type still fails the test.
      try {
        AndroidNotificationStatus::decode(c.reply);
        ADD_FAILURE() << "decoded";
      } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), "Invalid Android notification status");
      }
    }
  }
}

TEST(WindowsDesktopStatus, Decoding) {
  const Json valid = testing::desktopReply(true, true, false, true, false, "notConfigured");
  // This complete reply must decode, so the refusals below come from the one change each case
  // makes.
  EXPECT_EQ(WindowsDesktopStatus::decode(valid),
            (WindowsDesktopStatus{true, true, false, true, false, "notConfigured"}));

  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // backgroundScheduling is refused both when missing and when true. The number 1 does not pass
  // for a flag, and "enabled" is not a known startup state.
  const Case invalid[] = {
      {"unknown startup state", [](Json& j) { j["startupOsState"] = "enabled"; }},
      {"background scheduling missing", [](Json& j) { j.erase("backgroundScheduling"); }},
      {"background scheduling on", [](Json& j) { j["backgroundScheduling"] = true; }},
      {"flag as number", [](Json& j) { j["trayAvailable"] = 1; }},
      {"flag missing", [](Json& j) { j.erase("startupConfigured"); }},
  };
  for (const Case& c : invalid) {
    SCOPED_TRACE(c.name);
    // Each case edits its own copy, so changes do not build up from one case to the next.
    Json reply = valid;
    c.change(reply);
    try {
      WindowsDesktopStatus::decode(reply);
      ADD_FAILURE() << "decoded";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), "Invalid Windows desktop preferences");
    }
  }
}

TEST(AndroidNotifications, PublishSendsSortedDistinctIdentities) {
  // The three batches expire on 1 September, within the near period, so each gives an expiry
  // event. The m1 batches add up to 2, below the threshold of 5, and m1 is listed twice to produce
  // a duplicate stock key.
  const SnapshotPtr snapshot =
      snapshotOf({batch("b1", "m1", 1, DateTime::utc(2026, 9, 1)), batch("b2", "m1", 1, DateTime::utc(2026, 9, 1)),
                  batch("b3", "m2", 1, DateTime::utc(2026, 9, 1))},
                 {medicine("m1", 5), medicine("m1", 5)});
  auto channel = std::make_shared<FakeNotificationChannel>();
  channel->respond = [](const QString&, const Json&) { return Json("posted"); };
  AndroidNotifications client(channel);

  EXPECT_EQ(client.publish(snapshot, "key").result(), "posted");

  // The three kinds travel in one call.
  ASSERT_EQ(channel->calls.size(), 1u);
  const Json& arguments = channel->calls[0].arguments;
  EXPECT_EQ(channel->calls[0].method, "publish");
  EXPECT_EQ(arguments["scope"], toStd(notificationWorkspaceScope("key")));
  const Json& events = arguments["events"];
  std::vector<std::string> kinds;
  // The order of the kinds is part of what is checked, so they are collected in the order they are
  // stored.
  for (const auto& [kind, list] : events.items()) kinds.push_back(kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"expiry", "stock", "followup"}));
  ASSERT_EQ(events["expiry"].size(), 3u);
  // Sorting works on the finished hashes, so it says nothing about the order of the batches.
  EXPECT_TRUE(std::is_sorted(events["expiry"].begin(), events["expiry"].end()));
  // The medicine listed twice gives one stock identity.
  ASSERT_EQ(events["stock"].size(), 1u);
  // An identity hashes the workspace key, the kind and the event key together, so the same
  // medicine gets different identities in two workspaces, and the host receives a hash in place of
  // the ID.
  EXPECT_EQ(events["stock"][0], toStd(notificationHash({"key", "stock", "m1"})));
  EXPECT_EQ(events["followup"], Json::array());
  const QString expiryKey = R"(["b1","2026-09-01T00:00:00.000Z","near"])";
  // The position of a hash cannot be foreseen from its batch, so the test searches the list and
  // does not index it.
  EXPECT_NE(std::find(events["expiry"].begin(), events["expiry"].end(),
                      toStd(notificationHash({"key", "expiry", expiryKey}))),
            events["expiry"].end());
}

TEST(AndroidNotifications, EmptySnapshotStillSendsAllThreeKinds) {
  const Json arguments = AndroidNotifications::publishArguments(snapshotOf({}), "key");
  // A kind without events is sent as an empty list, not left out.
  EXPECT_EQ(arguments["events"].dump(), R"({"expiry":[],"stock":[],"followup":[]})");
}

TEST(AndroidNotifications, BlankWorkspaceKeySendsNothing) {
  auto channel = std::make_shared<FakeNotificationChannel>();
  AndroidNotifications client(channel);
  // A key of blanks counts as missing. It is refused before the channel is used, as the empty call
  // list below confirms.
  EXPECT_THROW(client.publish(snapshotOf({}), " \t").waitForFinished(), ArgumentError);
  EXPECT_TRUE(channel->calls.empty());
}

TEST(AndroidNotifications, PublishRefusesOtherReplies) {
  auto channel = std::make_shared<FakeNotificationChannel>();
  AndroidNotifications client(channel);
  // The reply "posted" was accepted above; another text, null and a boolean must be refused.
  for (const Json& reply : {Json("shown"), Json(), Json(true)}) {
    SCOPED_TRACE(reply.dump());
    // The reply is captured by value because the channel keeps the function beyond this pass of
    // the loop.
    channel->respond = [reply](const QString&, const Json&) { return reply; };
    try {
      client.publish(snapshotOf({}), "key").waitForFinished();
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), "Invalid Android notification publish result");
    }
  }
}

TEST(AndroidNotifications, CallsSendTheirMethodAndArguments) {
  auto channel = std::make_shared<FakeNotificationChannel>();
  channel->respond = [](const QString& method, const Json&) -> Json {
    // This test must come first: "setEnabled" also starts with "set" and would otherwise get the
    // desktop reply, which is not the status it expects.
    if (method == "status" || method == "setEnabled") return testing::statusReply(true, true);
    if (method.startsWith("set") || method == "desktopStatus") {
      return testing::desktopReply(false, true, false, true, false, "notConfigured");
    }
    // clearVisible, activateScope and endSession end up here; their null reply is fine because the
    // calls return no status.
    return nullptr;
  };
  AndroidNotifications client(channel);
  client.status().waitForFinished();
  client.setEnabled(true).waitForFinished();
  client.clearVisible().waitForFinished();
  client.activateScope("abc").waitForFinished();
  client.endSession().waitForFinished();
  client.desktopStatus().waitForFinished();
  client.setCloseToTray(true).waitForFinished();
  client.setStartup(false).waitForFinished();
  client.setStartMinimized(true).waitForFinished();
  EXPECT_EQ(channel->methods(), QStringList({"status", "setEnabled", "clearVisible", "activateScope", "endSession",
                                             "desktopStatus", "setCloseToTray", "setStartup", "setStartMinimized"}));
  // Indexes follow the call order above: 1 is setEnabled, 2 clearVisible, 3 activateScope and 7
  // setStartup.
  EXPECT_EQ(channel->calls[1].arguments, (Json{{"enabled", true}}));
  EXPECT_TRUE(channel->calls[2].arguments.is_null());
  EXPECT_EQ(channel->calls[3].arguments, (Json{{"scope", "abc"}}));
  EXPECT_EQ(channel->calls[7].arguments, (Json{{"enabled", false}}));
}

TEST(AndroidNotifications, ErrorRepliesReachTheCaller) {
  auto channel = std::make_shared<FakeNotificationChannel>();
  // The host's error must arrive with its own type, not as a decoding error. One call from each
  // status family covers both decoders.
  channel->respond = [](const QString&, const Json&) -> Json { throw testing::HostErrorReply("NO_SCOPE"); };
  AndroidNotifications client(channel);
  EXPECT_THROW(client.status().waitForFinished(), testing::HostErrorReply);
  EXPECT_THROW(client.desktopStatus().waitForFinished(), testing::HostErrorReply);
}

}  // namespace notification_channel_client_test
}  // namespace carvelo
