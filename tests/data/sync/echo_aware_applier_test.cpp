/*
 * Tests how a journal entry is routed when it may be the echo of something this device sent. The
 * applier looks for the wire id in wire_outbox and through it finds the local operation: an echo
 * of a write already applied locally goes to the own-acceptance callback, and other entries go to
 * the wrapped applier. For echoes it also stores the issued invoice number on the local operation.
 * Each table row starts from a fresh replica holding one journalled operation and its outbox row.
 */
#include "data/sync/echo_aware_applier.h"

#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace carvelo;
using namespace carvelo::testing;

namespace echo_aware_applier_test {

// Writes the route into a string that the own-acceptance callback also appends to, so one
// comparison shows which route was taken and that it was taken once.
class RecordingApplier : public IncomingApplier {
 public:
  void apply(LocalDatabase&, const Json& entry) override {
    seen += "incoming:" + entry.at("operationId").get<std::string>();
  }
  std::string seen;
};

class EchoAwareApplierTest : public SyncCycleFixture {};

// This device's own echoes settle what it applied locally; everything else is applied as incoming.
TEST_F(EchoAwareApplierTest, OwnEchoesOfLocalWritesGoToOwnAcceptance) {
  const Json operation = {
      {"operationId", "wire-1"}, {"seq", 1}, {"type", "ledger.commit.v2"}, {"payload", Json::object()}};
  // An empty device stands for this device. With projectionAuthority set to server the operation
  // was not applied locally, so even its own echo has to be applied as incoming.
  const struct {
    const char* name;
    Json journal;
    std::string device;
    Json echoed;
    std::string seen;
  } cases[] = {
      {"local write", {{"wire", Json::array()}}, "", operation, "own:wire-1"},
      {"server-confirmed write",
       {{"wire", Json::array()}, {"projectionAuthority", "server"}},
       "",
       operation,
       "incoming:wire-1"},
      {"another device", {{"wire", Json::array()}}, "device-b", operation, "incoming:wire-1"},
      {"other payload",
       {{"wire", Json::array()}},
       "",
       {{"operationId", "wire-1"}, {"seq", 2}},
       "Own journal echo has conflicting payload."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshReplica();
    const QString local = journal(c.journal);
    withDatabase([&](sqlite::Connection& db) {
      // Links the wire id to the journalled operation and keeps the operation as sent. The echo is
      // compared with this copy, so seq 2 against the stored seq 1 is refused.
      db.prepare(
            "INSERT INTO wire_outbox(sequence, wire_id, local_operation_id, part_index, part_count, operation) "
            "VALUES(1, 'wire-1', ?, 0, 1, ?)")
          .bind(1, local)
          .bindUtf8(2, operation.dump())
          .run();
    });
    RecordingApplier incoming;
    EchoAwareApplier applier(deviceId_, incoming, [&incoming](LocalDatabase&, const Json& entry) {
      incoming.seen += "own:" + entry.at("operationId").get<std::string>();
    });
    const Json entry = {{"operationId", "wire-1"},
                        {"deviceId", c.device.empty() ? deviceId_.toStdString() : c.device},
                        {"operation", c.echoed}};
    LocalDatabase database = LocalDatabase::open(path_);
    try {
      applier.apply(database, entry);
    } catch (const FormatError& error) {
      // The error text replaces the route, which lets the refusal share the table's one expected
      // column.
      incoming.seen = error.message().toStdString();
    }
    EXPECT_EQ(incoming.seen, c.seen);
  }
}

// Once an own echo is settled, its operation is named by the invoice number the service issued to its sale.
TEST_F(EchoAwareApplierTest, AnOwnEchoNotesTheNumberIssuedToItsSale) {
  const Json operation = {
      {"operationId", "wire-1"}, {"seq", 1}, {"type", "ledger.commit.v2"}, {"payload", Json::object()}};
  // The number to be noted sits inside the record of a sales effect, next to the record's own id.
  const Json issuedSale = {{"collection", "sales"},
                           {"recordId", "sale-g"},
                           {"version", 1},
                           {"record", {{"id", "sale-g"}, {"invoiceNumber", "INV-2026/27-000003"}}}};
  // An effect without an invoice number. Placed before the sale in the first row, it shows that
  // the search goes past the first effect; alone in the last row, it must leave nothing noted.
  const Json line = {{"collection", "saleLines"}, {"recordId", "line-g"}, {"version", 1}, {"record", Json::object()}};
  const struct {
    const char* name;
    Json journal;
    Json effects;
    QString noted;
  } cases[] = {
      {"server-confirmed sale",
       {{"wire", Json::array()}, {"projectionAuthority", "server"}},
       {line, issuedSale},
       QStringLiteral("INV-2026/27-000003")},
      {"local sale", {{"wire", Json::array()}}, {issuedSale}, QStringLiteral("INV-2026/27-000003")},
      {"no sale", {{"wire", Json::array()}, {"projectionAuthority", "server"}}, {line}, QStringLiteral("<null>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshReplica();
    const QString local = journal(c.journal);
    withDatabase([&](sqlite::Connection& db) {
      db.prepare(
            "INSERT INTO wire_outbox(sequence, wire_id, local_operation_id, part_index, part_count, operation) "
            "VALUES(1, 'wire-1', ?, 0, 1, ?)")
          .bind(1, local)
          .bindUtf8(2, operation.dump())
          .run();
    });
    RecordingApplier incoming;
    // Own acceptance does nothing here, so the number found below was written by the applier
    // itself, on the local as well as the server-confirmed route.
    EchoAwareApplier applier(deviceId_, incoming, [](LocalDatabase&, const Json&) {});
    LocalDatabase database = LocalDatabase::open(path_);
    applier.apply(database, {{"operationId", "wire-1"},
                             {"deviceId", deviceId_.toStdString()},
                             {"operation", operation},
                             {"effects", c.effects}});
    // SQL null is turned into a visible text, so a missing number can be told from an empty one.
    // The one-element list also requires that there is a single local operation.
    EXPECT_EQ(texts("SELECT ifnull(issued_reference,'<null>') FROM local_operation"), QStringList{c.noted});
  }
}

TEST_F(EchoAwareApplierTest, EntriesOfUnknownOperationsAreIncoming) {
  RecordingApplier incoming;
  // No outbox row exists for wire-9, so matching the device id alone must not count as an own
  // echo; reaching this callback fails the test.
  EchoAwareApplier applier(deviceId_, incoming, [](LocalDatabase&, const Json&) { FAIL() << "own acceptance"; });
  LocalDatabase database = LocalDatabase::open(path_);
  applier.apply(database,
                {{"operationId", "wire-9"}, {"deviceId", deviceId_.toStdString()}, {"operation", Json::object()}});
  EXPECT_EQ(incoming.seen, "incoming:wire-9");
}

}  // namespace echo_aware_applier_test
