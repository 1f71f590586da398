/*
 * Drives the push route against a real database with a scripted authority, and checks what it
 * answers, what it journals and what it leaves untouched. A test builds operations with payload(),
 * operation() and body(), sends them with push(), and compares the answer, the pulled journal and
 * the counts from journalState(). Operations carry a per-device sequence that must continue
 * without gaps, so the tests number them by hand. Two kinds of failure are kept apart throughout:
 * a conflict is answered with status 200 and consumes its sequence number, while a refused push
 * changes nothing.
 */
#include "ledger_wire/entry_validation.h"
#include "ledger_wire/push_contract.h"
#include "ledger_wire/reference_key.h"
#include "service/routes/shop_routes_fixture.h"
#include "service/support/push_operations.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace push_commit_test {

// Decides by what the command asks: {"conflict": code} is refused with the code; otherwise each of
// "effects" ({collection, recordId, version, record}) is accepted, and "drawSerial" draws an invoice serial
// first, so that a later conflict shows whether the draw was undone.
class ScriptedAuthority : public service::LedgerAuthority {
 public:
  service::LedgerDecision decide(pg::Connection& c, const service::CommitContext& context,
                                 const Json& payload) const override {
    const Json& command = payload.at("command");
    // The draw happens before the conflict is returned and on the connection the route passed in,
    // so the route has to undo it when the operation is refused.
    if (command.value("drawSerial", false)) {
      c.exec(
          "INSERT INTO invoice_serial (shop_id, fiscal_year, last_serial) VALUES ($1, 2083, 1)"
          " ON CONFLICT (shop_id, fiscal_year) DO UPDATE SET last_serial = invoice_serial.last_serial + 1",
          {context.shopId});
    }
    // A conflict wins over any effects in the same command.
    if (command.contains("conflict")) return service::LedgerDecision::conflict(command.at("conflict"));
    service::LedgerDecision decision;
    // A command without effects is accepted with none, so an empty command object is the simplest
    // operation that succeeds; it adds a journal entry but no record.
    for (const Json& effect : command.value("effects", Json::array())) {
      decision.effects.push_back({fromStd(effect.at("collection")), fromStd(effect.at("recordId")),
                                  effect.at("version").get<std::int64_t>(), effect.at("record")});
    }
    return decision;
  }
};

// Has the same four members that decide() reads, so one value can serve both as the script and as
// the effect expected in the answer.
Json effect(const char* collection, const char* recordId, std::int64_t version, Json record = Json::object()) {
  Json e = Json::object();
  e["collection"] = collection;
  e["recordId"] = recordId;
  e["version"] = version;
  e["record"] = std::move(record);
  return e;
}

// A medicine record of the wire schema, as every device checks it.
Json medicineRecord(const char* id, const char* name, std::string notes = "") {
  // nameKey is derived from the name here, so the two agree for any name passed in. The notes are
  // a parameter so that a test can make the record as large as it needs.
  return {{"id", id},
          {"name", name},
          {"generic", ""},
          {"manufacturer", ""},
          {"category", ""},
          {"mrpMinor", nullptr},
          {"currentSellingPriceMinor", 150},
          {"lowStockThreshold", 5},
          {"supplierId", nullptr},
          {"notes", std::move(notes)},
          {"nameKey", QString::fromUtf8(name).toLower().toStdString()}};
}

class PushTest : public ShopRoutesTest {
 protected:
  void SetUp() override {
    ShopRoutesTest::SetUp();
    // A skip in the base SetUp only leaves that function, so without this check the lines below
    // would go on to use a shop that was not set up.
    if (IsSkipped()) return;
    now_ = 1797364800;  // 2026-12-15T20:00:00Z, already 16 December in Kathmandu
    // Replaces the base fixture's routes but keeps their grant key. The clock reads now_ at each
    // call, so a test moves time by changing that member.
    routes_ = service::ShopRoutes(
        routes_.grantKey(), {kProject, {}}, [this] { return now_; }, &authority_);
    uid_ = member("owner");
    device_ = device(uid_);
  }

  // Identities stay empty, and the default time in ledgerPayload is 19:59Z, one minute before
  // now_; both fall on 16 December in Kathmandu, which is the default business date.
  static Json payload(const char* commandType, Json command, Json expected = Json::object()) {
    return ledgerPayload(commandType, std::move(command), Json::object(), std::move(expected));
  }

  static Json operation(const std::string& id, std::int64_t seq, Json payloadValue) {
    return wireOperation(id, seq, std::move(payloadValue));
  }

  // Signs the push with the owner's device; a test acting for someone else must replace deviceId
  // or call pushBody itself.
  Json body(std::vector<Json> operations) const { return pushBody(device_, std::move(operations)); }

  // An empty uid stands for the owner.
  service::RouteAnswer push(const Json& pushed, const std::string& uid = "") {
    return routes_.push(connection(), call(uid.empty() ? uid_ : uid, shop_, {}, pushed));
  }

  // Journal entries, records, drawn serials, the shop's head and the devices' sequences.
  std::string journalState() {
    // For example, 3/1/0/3/3 means three entries, one record, no serial drawn, a head of 3 and
    // device sequences adding up to 3. The serials need coalesce because a sum over no rows is
    // NULL, which would turn the whole concatenated text into NULL; the device sum always has the
    // row that SetUp registered.
    return connection()
        .exec(
            "SELECT (SELECT count(*) FROM journal WHERE shop_id = $1) || '/' ||"
            " (SELECT count(*) FROM ledger_record WHERE shop_id = $1) || '/' ||"
            " (SELECT coalesce(sum(last_serial), 0) FROM invoice_serial WHERE shop_id = $1) || '/' ||"
            " (SELECT journal_head FROM shop WHERE id = $1) || '/' ||"
            " (SELECT sum(last_seq) FROM device WHERE shop_id = $1) AS state",
            {shop_})
        .text(0, "state");
  }

  ScriptedAuthority authority_;
  std::string uid_;
  std::string device_;
};

TEST_F(PushTest, EachOperationIsDecidedAndJournalledInOrder) {
  const Json record = medicineRecord("m-1", "Paracetamol");
  // The third operation expects version 1 of the medicine, which exists only because the first one
  // wrote it in the same push. It passes only if each operation sees what those before it did, and
  // if the conflict between them does not stop the push.
  const service::RouteAnswer answer = push(body({
      operation("op-1", 1, payload("medicine.register", {{"effects", {effect("medicines", "m-1", 1, record)}}})),
      operation("op-2", 2, payload("sale.confirm", {{"conflict", "insufficientStock"}})),
      operation("op-3", 3,
                payload("medicine.edit", {{"effects", {effect("medicines", "m-1", 2, record)}}},
                        {{toStd(wire::referenceKey(u"medicines", "m-1")), 1}})),
  }));
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  const Json results = Json::parse(answer.bodyText).at("results");
  ASSERT_EQ(results.size(), 3u);

  const Json& accepted = results.at(0);
  // The names are compared as a list, so their order counts as well as their presence.
  EXPECT_EQ(memberNames(accepted), (std::vector<std::string>{"operationId", "seq", "cursor", "status", "conflictCode",
                                                             "effects", "acceptance", "reviewRequired"}));
  EXPECT_EQ(accepted.at("cursor"), 1);
  EXPECT_EQ(accepted.at("status"), "accepted");
  EXPECT_TRUE(accepted.at("conflictCode").is_null());
  EXPECT_EQ(accepted.at("effects"), Json::array({effect("medicines", "m-1", 1, record)}));
  // acceptedAt comes from the service's clock, occurredAt and businessDate from the payload. The
  // accepted date is that of the named timezone: 20:00Z is 01:45 on the 16th in Kathmandu, so it
  // differs from the UTC date.
  EXPECT_EQ(accepted.at("acceptance"),
            Json::parse(R"({"acceptedAt":"2026-12-15T20:00:00.000Z","timezone":"Asia/Kathmandu",)"
                        R"("acceptedBusinessDate":"2026-12-16","occurredAt":"2026-12-15T19:59:00.000Z",)"
                        R"("businessDate":"2026-12-16"})"));
  EXPECT_EQ(accepted.at("reviewRequired"), false);

  const Json& conflict = results.at(1);
  EXPECT_EQ(conflict.at("cursor"), 2);
  EXPECT_EQ(conflict.at("status"), "conflict");
  EXPECT_EQ(conflict.at("conflictCode"), "insufficientStock");
  EXPECT_EQ(conflict.at("effects"), Json::array());
  // A conflict has no acceptance, yet it took cursor 2 and so has its place in the journal.
  EXPECT_TRUE(conflict.at("acceptance").is_null());
  EXPECT_EQ(conflict.at("reviewRequired"), true);

  EXPECT_EQ(results.at(2).at("cursor"), 3);
  EXPECT_EQ(results.at(2).at("effects").at(0).at("version"), 2);
  // The one record is m-1, which the third operation raised to version 2 in place; the conflict
  // counts as an entry and as a sequence number.
  EXPECT_EQ(journalState(), "3/1/0/3/3");

  // The pulled journal carries the same verdicts.
  const Json page = Json::parse(
      routes_.pull(connection(), call(uid_, shop_, {{"deviceId", device_}, {"after", "0"}, {"limit", "10"}})).bodyText);
  ASSERT_EQ(page.at("entries").size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    for (const char* member : {"operationId", "seq", "cursor", "status", "conflictCode", "effects", "acceptance"}) {
      EXPECT_EQ(page.at("entries").at(i).at(member), results.at(i).at(member)) << member;
    }
  }
}

// The device reads an answer by the members the push contract names; the service writes each result by hand,
// so an accepted and a refused commit must both hold exactly those, in that order.
TEST_F(PushTest, EachResultHoldsTheMembersOfThePushContract) {
  const service::RouteAnswer answer = push(body({
      operation("op-1", 1,
                payload("medicine.register",
                        {{"effects", {effect("medicines", "m-1", 1, medicineRecord("m-1", "Paracetamol"))}}})),
      operation("op-2", 2, payload("sale.confirm", {{"conflict", "insufficientStock"}})),
  }));
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  const Json answered = Json::parse(answer.bodyText);
  EXPECT_EQ(memberNames(answered), std::vector<std::string>{wire::kPushResults});
  // The expected list is the general result members followed by the commit members, taken from the
  // contract's own constants, so a change there fails this test until the service's writing
  // follows it.
  std::vector<std::string> members(wire::kPushResultMembers.begin(), wire::kPushResultMembers.end());
  members.insert(members.end(), wire::kPushCommitResultMembers.begin(), wire::kPushCommitResultMembers.end());
  const Json& results = answered.at(wire::kPushResults);
  ASSERT_EQ(results.size(), 2u);
  for (const Json& result : results) EXPECT_EQ(memberNames(result), members) << result.dump();
}

TEST_F(PushTest, AReplayAnswersTheJournalledResultsAndAReusedIdRefusesThePush) {
  const Json first = body({operation("op-1", 1, payload("sale.confirm", {{"conflict", "versionMismatch"}})),
                           operation("op-2", 2, payload("expense.record", Json::object()))});
  const std::string answered = push(first).bodyText;
  const std::string state = journalState();

  // The text is compared whole, so a replay must repeat every member, including cursors and
  // acceptance times, and journal nothing.
  EXPECT_EQ(push(first).bodyText, answered);
  EXPECT_EQ(journalState(), state);
  // A replay followed by the next operation journals only the new one.
  const service::RouteAnswer more = push(body({operation("op-2", 2, payload("expense.record", Json::object())),
                                               operation("op-3", 3, payload("expense.record", Json::object()))}));
  // op-2 is answered from the journal and op-3 gets cursor 3, the next one after the two already
  // taken.
  EXPECT_EQ(Json::parse(more.bodyText).at("results").at(1).at("cursor"), 3);
  const std::string after = journalState();

  struct Case {
    const char* what;
    Json pushed;
    int status;
    const char* code;
  };
  // The device's last sequence is 3 here. So 5 leaves out 4, and 3 under a new id is already taken
  // by op-3. In the second row op-4 would be fine by itself, but the reused id after it must
  // refuse the push as a whole.
  const Case cases[] = {
      {"reused id, other payload", body({operation("op-1", 1, payload("expense.record", Json::object()))}), 409,
       "operationReused"},
      {"reused id, other seq",
       body({operation("op-4", 4, payload("expense.record", Json::object())),
             operation("op-2", 5, payload("expense.record", Json::object()))}),
       409, "operationReused"},
      {"a gap", body({operation("op-9", 5, payload("expense.record", Json::object()))}), 409, "sequenceGap"},
      {"a seq taken", body({operation("op-9", 3, payload("expense.record", Json::object()))}), 409, "sequenceGap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefusal(push(c.pushed), c.status, c.code);
    // Also proves that op-4, which came before the reused id in its push, left no entry behind.
    EXPECT_EQ(journalState(), after);
  }
}

TEST_F(PushTest, APushAnsweredThenPushedAgainAWeekLaterAfterOtherDevicesAnswersTheSame) {
  const Json record = medicineRecord("m-1", "Paracetamol");
  const Json first =
      body({operation("op-1", 1, payload("medicine.register", {{"effects", {effect("medicines", "m-1", 1, record)}}})),
            operation("op-2", 2, payload("sale.confirm", {{"conflict", "versionMismatch"}}))});
  const std::string answered = push(first).bodyText;

  const std::string manager = member("manager");
  // The manager's device has a sequence of its own and starts again at 1. Its edit moves m-1 to
  // version 2, so a replay that decided the first push afresh would no longer come out the same.
  Json others = pushBody(device(manager),
                         {operation("other-1", 1,
                                    payload("medicine.edit", {{"effects", {effect("medicines", "m-1", 2, record)}}},
                                            {{toStd(wire::referenceKey(u"medicines", "m-1")), 1}})),
                          operation("other-2", 2, payload("expense.record", Json::object()))});
  now_ += 3600;
  ASSERT_EQ(push(others, manager).status, 200);

  // The clock has moved too, so an acceptedAt worked out again during the replay would differ from
  // the journalled one.
  now_ += 7 * 24 * 3600;
  EXPECT_EQ(push(first).bodyText, answered);
  // Both devices stand at sequence 2, which gives the final 4; the replay added nothing to any
  // count.
  EXPECT_EQ(journalState(), "4/1/0/4/4");
}

TEST_F(PushTest, OperationsTheServiceCannotTakeAreConflictsThatConsumeTheirSequence) {
  const Json record = medicineRecord("m-9", "Cetirizine");
  // Registers m-9 at version 1. Every case below must end in a conflict, so that version holds for
  // the whole table.
  ASSERT_EQ(push(body({operation(
                     "op-0", 1, payload("medicine.register", {{"effects", {effect("medicines", "m-9", 1, record)}}}))}))
                .status,
            200);
  const std::string heldKey = toStd(wire::referenceKey(u"medicines", "m-9"));
  // The id and sequence given here are placeholders, which the loop overwrites.
  Json wrongType = operation("op-x", 0, payload("sale.confirm", Json::object()));
  wrongType["type"] = "sale.create";
  Json missingMember = payload("sale.confirm", Json::object());
  missingMember.erase("businessDate");
  Json contract3 = payload("sale.confirm", Json::object());
  contract3["contractVersion"] = 3;
  Json tooManyVersions = Json::object();
  for (int i = 0; i < 151; ++i) tooManyVersions[toStd(wire::referenceKey(u"sales", QString::number(i)))] = 0;
  // The notes alone are 1,950,000 bytes, so the entry exceeds 1,900,000 whatever the other members
  // add.
  const Json bigRecord = medicineRecord("m-9", "Cetirizine", std::string(1'950'000, 'n'));
  const std::string cashier = member("cashier");
  const std::string cashierDevice = device(cashier);

  struct Case {
    const char* what;
    // Either a complete operation, when the fault lies outside the payload, or just a payload that
    // the loop wraps; isOperation tells which.
    Json payloadOrOperation;
    bool isOperation;
    std::string uid;
    const char* code;
  };
  // An expected version of 0 means the record should not exist yet, so 0 for the held m-9 and 1
  // for the unknown m-0 are both wrong. The sale that expects 0 for m-9 still gets the authority's
  // insufficientStock, which shows that a stale version does not stop a sale before it is decided.
  // Apart from that row and the batchNotFound one, the codes come from the route's own checks.
  const Case cases[] = {
      {"another type", wrongType, true, "", "invalidOperation"},
      {"a member missing", missingMember, false, "", "invalidOperation"},
      {"contract 3", contract3, false, "", "invalidOperation"},
      {"unknown command type", payload("sale.void", Json::object()), false, "", "invalidOperation"},
      {"151 expected versions", payload("sale.confirm", Json::object(), tooManyVersions), false, "",
       "invalidOperation"},
      {"upper-case key", payload("sale.confirm", Json::object(), {{"medicines:ABC", 0}}), false, "",
       "invalidOperation"},
      {"a cashier's purchase", payload("purchase.confirm", Json::object()), false, cashier, "permissionDenied"},
      {"held record expected absent", payload("medicine.edit", {{"medicineId", "m-9"}}, {{heldKey, 0}}), false, "",
       "versionMismatch"},
      {"absent record expected held",
       payload("medicine.edit", {{"medicineId", "m-0"}}, {{toStd(wire::referenceKey(u"medicines", "m-0")), 1}}), false,
       "", "versionMismatch"},
      {"a stale version of stock sold meanwhile",
       payload("sale.confirm", {{"conflict", "insufficientStock"}}, {{heldKey, 0}}), false, "", "insufficientStock"},
      {"the authority's refusal", payload("sale.confirm", {{"conflict", "batchNotFound"}, {"drawSerial", true}}), false,
       "", "batchNotFound"},
      {"an entry over 1,900,000 bytes",
       payload("medicine.edit", {{"effects", {effect("medicines", "m-9", 2, bigRecord)}}}, {{heldKey, 1}}), false, "",
       "entryTooLarge"},
  };
  // Starts at 1 because op-0 took that number. The twelve cases bring seq to 12 and cashierSeq to
  // 1, so the final state is 13 entries and sequences adding up to 13.
  std::int64_t seq = 1;
  std::int64_t cashierSeq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool byCashier = c.uid == cashier;
    const std::int64_t next = byCashier ? ++cashierSeq : ++seq;
    Json pushedOperation = c.isOperation ? c.payloadOrOperation : operation("", next, c.payloadOrOperation);
    // One of the two counters rises in each round, so using both keeps the ids distinct: the
    // cashier's operation is op-7-1 and the next one op-8-1.
    pushedOperation["operationId"] = std::string("op-") + std::to_string(seq) + "-" + std::to_string(cashierSeq);
    pushedOperation["seq"] = next;
    Json pushed = body({pushedOperation});
    // body() fills in the owner's device, and the cashier has to push from a device of their own
    // with its own sequence.
    if (byCashier) pushed["deviceId"] = cashierDevice;
    const service::RouteAnswer answer = push(pushed, c.uid);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    const Json result = Json::parse(answer.bodyText).at("results").at(0);
    EXPECT_EQ(result.at("status"), "conflict");
    EXPECT_EQ(result.at("conflictCode"), c.code);
    EXPECT_EQ(result.at("effects"), Json::array());
  }
  // Every conflict was journalled and nothing it drew or wrote stayed.
  EXPECT_EQ(journalState(), std::to_string(1 + std::size(cases)) + "/1/0/" + std::to_string(1 + std::size(cases)) +
                                "/" + std::to_string(seq + cashierSeq));
}

// Two tills sell from one batch without seeing each other's sales: whatever changes records by a count or only
// names them is decided on the shop as it stands, whatever version the device last saw; only the record a person
// set in the command must still be the version that person saw, and a write its device may have projected (an
// offline action) must still find every version it lists.
TEST_F(PushTest, OnlyTheRecordAPersonSetMustStillBeTheVersionTheDeviceSaw) {
  ASSERT_EQ(push(body({operation(
                     "op-0", 1,
                     payload("medicine.register",
                             {{"effects", {effect("medicines", "m-9", 1, medicineRecord("m-9", "Cetirizine"))}}}))}))
                .status,
            200);
  const auto key = [](QStringView collection, const char* id) { return toStd(wire::referenceKey(collection, id)); };
  // None of the three holds: m-9 is at version 1, while b-1 and customer-1 were never written.
  const Json stale = {{key(u"medicines", "m-9"), 0}, {key(u"batches", "b-1"), 7}, {key(u"parties", "customer-1"), 3}};
  struct Case {
    const char* commandType;
    Json command;
    Json expected;
    const char* conflict;  // nullptr: accepted
  };
  // No command here scripts a conflict, so every conflict expected comes from the route's version
  // check and not from the authority. The record a person set is found from the command: the
  // medicineId, the party's id, the fixed key shop for preferences, and the saleId under
  // reminders. That is why a version listed for sales:s-1 does not count for reminder.status and
  // gives invalidCommand.
  const Case cases[] = {
      {"sale.confirm", {{"customerId", "customer-1"}}, stale, nullptr},
      {"purchase.confirm", Json::object(), stale, nullptr},
      {"stock.adjust", {{"batchId", "b-1"}}, stale, nullptr},
      {"return.record", {{"lineId", "l-1"}}, stale, nullptr},
      {"payment.record", {{"partyId", "customer-1"}}, stale, nullptr},
      {"expense.reverse", Json::object(), stale, nullptr},
      {"batch.register", {{"medicineId", "m-9"}}, stale, nullptr},
      // A stale version of another record than the one set is no conflict either.
      {"party.save",
       {{"party", {{"id", "customer-2"}}}},
       {{key(u"parties", "customer-2"), 0}, {key(u"batches", "b-1"), 7}},
       nullptr},
      {"medicine.edit", {{"medicineId", "m-9"}}, {{key(u"medicines", "m-9"), 1}, {key(u"batches", "b-1"), 7}}, nullptr},
      {"medicine.edit", {{"medicineId", "m-9"}}, stale, "versionMismatch"},
      {"party.save", {{"party", {{"id", "customer-1"}}}}, stale, "versionMismatch"},
      {"preferences.save", Json::object(), {{key(u"preferences", "shop"), 2}}, "versionMismatch"},
      {"reminder.status", {{"saleId", "s-1"}}, {{key(u"reminders", "s-1"), 1}}, "versionMismatch"},
      // The shop's offline actions may have been projected by their devices: every version they list must hold.
      {"expense.record",
       Json::object(),
       {{key(u"expenses", "e-1"), 0}, {key(u"batches", "b-1"), 7}},
       "versionMismatch"},
      {"expense.record", Json::object(), {{key(u"expenses", "e-1"), 0}}, nullptr},
      // No device leaves out the record a person set.
      {"party.save", {{"party", {{"id", "customer-2"}}}}, stale, "invalidCommand"},
      {"medicine.edit", {{"medicineId", "m-9"}}, {{key(u"batches", "b-1"), 7}}, "invalidCommand"},
      {"preferences.save", Json::object(), Json::object(), "invalidCommand"},
      {"reminder.status", {{"saleId", "s-1"}}, {{key(u"sales", "s-1"), 1}}, "invalidCommand"},
  };
  std::int64_t seq = 1;
  // The accepted cases script no effects, so m-9 stays at version 1 and the rows do not influence
  // one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandType) + " " + c.command.dump() + " " + c.expected.dump());
    ++seq;
    const service::RouteAnswer answer =
        push(body({operation("op-" + std::to_string(seq), seq, payload(c.commandType, c.command, c.expected))}));
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    const Json result = Json::parse(answer.bodyText).at("results").at(0);
    EXPECT_EQ(result.at("status"), c.conflict ? "conflict" : "accepted");
    // An accepted result must carry a null code, which is what an empty Json compares equal to.
    EXPECT_EQ(result.at("conflictCode"), c.conflict ? Json(c.conflict) : Json());
  }
}

TEST_F(PushTest, EntriesThatDevicesWouldRefuseAreConflictsNamingWhatIsWrong) {
  const Json record = medicineRecord("m-1", "Paracetamol");
  // Changes one top-level member of a payload that would otherwise be accepted, so the code
  // returned can be traced to that member.
  const auto registering = [&](const char* what, const std::string& value) {
    Json made = payload("medicine.register", {{"effects", {effect("medicines", "m-1", 1, record)}}});
    made[what] = value;
    return made;
  };
  // The id is changed in the record and in the effect together, so that the refusal is about the
  // id itself and not about the two disagreeing.
  const auto withId = [&](const std::string& id) {
    Json odd = record;
    odd["id"] = id;
    return payload("medicine.register", {{"effects", {effect("medicines", id.c_str(), 1, odd)}}});
  };
  const auto withName = [&](const std::string& name) {
    Json odd = record;
    odd["name"] = name;
    return payload("medicine.register", {{"effects", {effect("medicines", "m-1", 1, odd)}}});
  };
  struct Case {
    const char* what;
    Json payload;
    const char* code;
  };
  // The time with an offset is a real moment, the same as 20:00Z, and is still refused for its
  // form. The name is built with an explicit length of 12, since a string made from the bare
  // literal would end at the NUL.
  const Case cases[] = {
      {"an impossible time", registering("occurredAt", "2026-13-45T99:00:00Z"), "invalidOccurredAt"},
      {"a time with an offset", registering("occurredAt", "2026-12-16T01:45:00+05:45"), "invalidOccurredAt"},
      {"an impossible business date", registering("businessDate", "2026-02-30"), "invalidBusinessDate"},
      {"an id of 600 characters", withId(std::string(600, 'e')), "invalidRecordField"},
      {"an id of blanks", withId("   "), "invalidRecordField"},
      // The store keeps no NUL character.
      {"a name holding a NUL", withName(std::string("Para\0cetamol", 12)), "invalidRecordField"},
  };
  std::int64_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++seq;
    const service::RouteAnswer answer = push(body({operation("op-" + std::to_string(seq), seq, c.payload)}));
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    const Json result = Json::parse(answer.bodyText).at("results").at(0);
    EXPECT_EQ(result.at("status"), "conflict");
    EXPECT_EQ(result.at("conflictCode"), c.code);
  }
  ++seq;
  // Registers m-1 at version 1 like the cases before it, which shows that the refused ones left no
  // record in its way. Its sequence is 7, following the six conflicts, each of which used up one.
  ASSERT_EQ(push(body({operation("op-good", seq, registering("businessDate", "2026-12-16"))})).status, 200);

  // Only the sound operation wrote, and every accepted entry a device pulls passes its check.
  EXPECT_EQ(journalState(), std::to_string(seq) + "/1/0/" + std::to_string(seq) + "/" + std::to_string(seq));
  const Json page = Json::parse(
      routes_.pull(connection(), call(uid_, shop_, {{"deviceId", device_}, {"after", "0"}, {"limit", "10"}})).bodyText);
  ASSERT_EQ(page.at("entries").size(), static_cast<std::size_t>(seq));
  // Conflicts are passed over because they carry no effects; the check is the one from the wire
  // library.
  for (const Json& entry : page.at("entries")) {
    if (entry.at("status") == "accepted") {
      EXPECT_NO_THROW(wire::validatedEntryEffects(entry)) << entry.dump();
    }
  }
}

TEST_F(PushTest, MalformedPushesAreRefusedAndKeepNothing) {
  const Json good = operation("op-1", 1, payload("expense.record", Json::object()));
  // A null value removes the member instead of setting it, so the last case below is an operation
  // without a payload.
  const auto withOperation = [&](const char* member, Json value) {
    Json o = good;
    if (value.is_null()) {
      o.erase(member);
    } else {
      o[member] = std::move(value);
    }
    return body({o});
  };
  // The operations are sound and numbered 1 to 26 without a gap, so their count is the only thing
  // left to refuse.
  Json twentySix = body({});
  for (int i = 1; i <= 26; ++i)
    twentySix["operations"].push_back(operation("op-" + std::to_string(i), i, good.at("payload")));
  Json extra = body({good});
  extra["note"] = "x";
  Json noDevice = body({good});
  noDevice.erase("deviceId");
  Json withExtraOperationMember = good;
  withExtraOperationMember["extra"] = 1;

  // The sequence cases cover a number below 1, a number sent as text and a fraction; the others
  // cover a wrong container, an empty list, members too many or too few, an id with a space and
  // members of the wrong type.
  const Json cases[] = {
      Json::array(),
      body({}),
      twentySix,
      extra,
      noDevice,
      body({withExtraOperationMember}),
      withOperation("seq", 0),
      withOperation("seq", "1"),
      withOperation("seq", 1.5),
      withOperation("operationId", "bad id"),
      withOperation("type", 7),
      withOperation("payload", Json::array()),
      withOperation("payload", nullptr),
  };
  const std::string before = journalState();
  for (const Json& pushed : cases) {
    // Cut to 200 characters, because the push of 26 operations would flood the trace.
    SCOPED_TRACE(pushed.dump().substr(0, 200));
    expectRefusal(push(pushed), 400, "invalidPush");
  }
  // The body is the sound one here, so the refusal is for the unexpected query parameter.
  expectRefusal(routes_.push(connection(), call(uid_, shop_, {{"x", "1"}}, body({good}))), 400, "invalidPush");
  EXPECT_EQ(journalState(), before);
}

// A paste can bring a NUL into any text a device saves. Inside an operation's type or payload it is that
// operation's conflict, so the device's later operations are still decided; anywhere else in the push it is the
// request's, refused as on every route.
TEST_F(PushTest, ANulIsItsOperationsConflictInsideItAndTheRequestsRefusalOutside) {
  // The length is given explicitly, or the string would end before the NUL.
  const std::string nul("a\0b", 3);
  const Json good = operation("op-1", 1, payload("expense.record", Json::object()));
  const auto withOperation = [&](const std::string& member, Json value) {
    Json o = good;
    o[member] = std::move(value);
    return body({o});
  };
  Json nulDevice = body({good});
  nulDevice["deviceId"] = "till" + nul;
  Json nulPushMember = body({good});
  nulPushMember["note" + nul] = 1;
  Json nulOperationMember = good;
  nulOperationMember["extra" + nul] = 1;
  // Several of these would be invalidPush even without the NUL, such as the sequence sent as text
  // or the additional members. The code invalidRequest therefore shows that the NUL is looked for
  // before the form of the push is checked.
  const std::pair<const char*, Json> outside[] = {
      {"the device id", nulDevice},
      {"an operation id", withOperation("operationId", "op" + nul)},
      {"a sequence number", withOperation("seq", "1" + nul)},
      {"a member name of the push", nulPushMember},
      {"a member name of an operation", body({nulOperationMember})},
  };
  const std::string before = journalState();
  for (const auto& [what, pushed] : outside) {
    SCOPED_TRACE(what);
    expectRefusal(push(pushed), 400, "invalidRequest");
  }
  EXPECT_EQ(journalState(), before);

  Json nulType = operation("op-3", 3, payload("expense.record", Json::object()));
  // The NUL is appended as a character, because inside a literal it would be dropped with the rest
  // of the text.
  nulType["type"] = std::string("ledger.commit.v2") + '\0';
  const Json pushed = body({
      operation("op-1", 1, payload("expense.record", {{"description", "Receipt" + nul}})),
      operation("op-2", 2, payload("expense.record", {{"note" + nul, "x"}})),
      nulType,
      operation("op-4", 4, payload("expense.record", Json::object())),
  });
  const service::RouteAnswer answer = push(pushed);
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  const Json results = Json::parse(answer.bodyText).at("results");
  ASSERT_EQ(results.size(), 4u);
  // The NUL sits in a value, in a member name and in the type, in that order, and each place gives
  // the same code.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results.at(i).at("status"), "conflict") << i;
    EXPECT_EQ(results.at(i).at("conflictCode"), "invalidRecordField") << i;
  }
  EXPECT_EQ(results.at(3).at("status"), "accepted");
  // All four operations are journalled, and the accepted expense scripts no effects, so there is
  // no record.
  EXPECT_EQ(journalState(), "4/0/0/4/4");

  // PostgreSQL keeps the operations whole, their NUL escaped in the text of the entry, and a replay of the push
  // finds them the same.
  const Json page = Json::parse(
      routes_.pull(connection(), call(uid_, shop_, {{"deviceId", device_}, {"after", "0"}, {"limit", "10"}})).bodyText);
  ASSERT_EQ(page.at("entries").size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Compares with the operation as it was pushed, so the NUL must come back in its place and not
    // be removed or replaced.
    EXPECT_EQ(page.at("entries").at(i).at("operation"), pushed.at("operations").at(i)) << i;
  }
  // A replay compares the stored operation with the pushed one. If the NUL had been altered in
  // storage, the same push would look like a reused id and be refused.
  const service::RouteAnswer replayed = push(pushed);
  ASSERT_EQ(replayed.status, 200);
  EXPECT_EQ(replayed.bodyText, answer.bodyText);
  EXPECT_EQ(journalState(), "4/0/0/4/4");
}

TEST_F(PushTest, PushesShareTheDeviceRefusals) {
  for (const AccessCase& c : accessRefusals()) {
    if (c.code == "invalidRequest") continue;  // a malformed device id is a malformed push
    SCOPED_TRACE(c.what);
    Json pushed = body({operation("op-1", 1, payload("expense.record", Json::object()))});
    // The operation itself is sound, so each refusal comes from the user, shop and device of the
    // case, as the shared fixture lists them.
    pushed["deviceId"] = c.deviceId;
    expectRefusal(routes_.push(connection(), call(c.uid, c.shopId, {}, pushed)), c.status, c.code);
  }
}

}  // namespace push_commit_test
}  // namespace carvelo::testing
