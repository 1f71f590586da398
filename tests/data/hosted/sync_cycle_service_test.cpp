// The device's sync cycle against the service: two devices of one shop
// exchange their work, and a push whose answer was lost is settled by the
// echo of the next pull.

#include "core/async/futures.h"
#include "data/hosted/http_client.h"
#include "data/hosted/replica_sync_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace carvelo::testing {
namespace sync_cycle_service_test {

// Sends every request on to the service but loses the answer to a push, as
// a connection that broke once the request was out.
class PushAnswerDroppingClient : public HttpClient {
 public:
  explicit PushAnswerDroppingClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}

  QFuture<HttpResponse> send(HttpRequest request) override {
    const bool push = request.url.path().endsWith(QLatin1String("/sync/push"));
    QFuture<HttpResponse> answer = inner_->send(std::move(request));
    if (!push) return answer;
    return andThen(answer, [](HttpResponse) -> HttpResponse {
      throw HttpTransportException(QStringLiteral("The connection was closed."));
    });
  }

 private:
  std::shared_ptr<HttpClient> inner_;
};

class SyncCycleServiceTest : public ReplicaSyncTest {};

TEST_F(SyncCycleServiceTest, TwoDevicesOfOneShopExchangeTheirWork) {
  const Replica counter = newReplica();
  const Replica office = newReplica();
  sellANewMedicine(counter, QStringLiteral("counter"));
  payRent(office, QStringLiteral("office-rent"));

  syncUntilIdle(counter);
  syncUntilIdle(office);
  syncUntilIdle(counter);

  // The counter's sale reached the office with the number the service
  // issued, and the echo settled it on the counter itself.
  const char* const issued = "SELECT json_extract(body, '$.invoiceNumber') FROM sale";
  EXPECT_EQ(texts(counter, issued), QStringList{"INV-2026/27-000001"});
  EXPECT_EQ(texts(office, issued), QStringList{"INV-2026/27-000001"});
  EXPECT_EQ(texts(counter, "SELECT state FROM outbox"), QStringList({"accepted", "accepted"}));
  EXPECT_EQ(texts(office, "SELECT state FROM outbox"), QStringList{"accepted"});
  EXPECT_EQ(journalOf(counter), wireParts(counter));
  EXPECT_EQ(journalOf(office), wireParts(office));
  EXPECT_EQ(ledgerRecords(counter), ledgerRecords(office));
}

TEST_F(SyncCycleServiceTest, APushWhoseAnswerWasLostIsSettledByTheNextPullsEcho) {
  const Replica till = newReplica();
  sellANewMedicine(till, QStringLiteral("till"));

  EXPECT_THROW(runCycle(till, systemSyncClock(), std::make_shared<PushAnswerDroppingClient>(client_)),
               HttpTransportException);
  EXPECT_EQ(texts(till, "SELECT state || ' ' || retry_count || ' ' || last_error_code FROM wire_outbox"),
            QStringList({"pending 1 NETWORK_OR_PROTOCOL_ERROR", "pending 1 NETWORK_OR_PROTOCOL_ERROR"}));
  EXPECT_EQ(journalOf(till).filter(QStringLiteral(" accepted")).size(), 2);

  const SyncCycleResult next = runCycle(till);
  EXPECT_EQ(next.pushed, 0);
  EXPECT_EQ(next.pulled, 2);
  EXPECT_EQ(journalOf(till), wireParts(till));
  EXPECT_EQ(texts(till, "SELECT state FROM outbox"), QStringList({"accepted", "accepted"}));
  EXPECT_EQ(ledgerRecords(till), ledgerRecords(newReplica()));
}

}  // namespace sync_cycle_service_test
}  // namespace carvelo::testing
