#include "core/async/futures.h"
#include "core/support/base64url.h"
#include "data/hosted/sealed_secure_store.h"
#include "data/hosted/secure_authorized_workspace.h"
#include "service/grants/grant_key.h"
#include "service/grants/offline_grant.h"
#include "support/latency_percentile.h"
#include "support/memory_secure_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <vector>

using namespace carvelo;

namespace grant_bench {

constexpr std::int64_t kIssuedAt = 1765000000;
// Ids as long as the service may make them, so the grant record (over
// 1,024 bytes) is sealed into a file when the store seals.
const QString kUser = QString(128, QLatin1Char('u'));
const QString kShop = QStringLiteral("shop-1");
const QString kTill = QStringLiteral("till-1");
const QStringList kOfflineActions = {QStringLiteral("expense.record"), QStringLiteral("preferences.save"),
                                     QStringLiteral("reminder.status"), QStringLiteral("sale.confirm")};

// One owner's grant from a key of its own, in a workspace whose clocks the
// benchmark moves, over the secure store given.
struct GrantedWorkspace {
  explicit GrantedWorkspace(std::shared_ptr<SecureStore> store) : store_(std::move(store)) {
    const service::GrantKey key = service::GrantKey::generate("carvelo-bench-1");
    workspace = SecureAuthorizedWorkspace::secure(
        {{QStringLiteral("carvelo-bench-1"), QByteArray::fromStdString(key.publicKeyBytes())}},
        OfflineGrantPolicy(kOfflineActions, 86400), kShop, QStringLiteral("carvelo.cloud.bench.offline.v1"), kUser,
        true, {secureReadOf(*store_), secureWriteOf(*store_), nullptr},
        {[this] { return wall.load(); }, [this] { return monotonic.load(); }});
    service::IssuedGrant grant;
    grant.actions = {"expense.record", "preferences.save", "reminder.status", "sale.confirm"};
    grant.authEpoch = 1;
    grant.deviceId = kTill.toStdString();
    grant.exp = kIssuedAt + 86400;
    grant.grantId = std::string(128, 'g');
    grant.iat = kIssuedAt;
    grant.role = "owner";
    grant.shopId = kShop.toStdString();
    grant.uid = kUser.toStdString();
    grant.kid = key.kid();
    Source source(QString::fromStdString(service::grantEnvelope(grant, key).dump()));
    workspace->renew(QStringLiteral("expense.record"), kTill, source).waitForFinished();
  }

  // Answers the one grant and the evidence of its owner at once.
  struct Source : OfflineGrantSource {
    explicit Source(QString envelope) : envelope(std::move(envelope)) {}
    QFuture<QString> fetch(const QString&, const QString&) override { return readyFuture(envelope); }
    QFuture<AuthenticatedAuthorizationEvidence> fetchEvidence(const QString&, const QString&, const QString&) override {
      return readyFuture(
          AuthenticatedAuthorizationEvidence{kUser, kShop, kTill, QStringLiteral("owner"), 1, 1, kIssuedAt, true});
    }
    QString envelope;
  };

  void authorizeAndCheck(const QString& action) {
    const CommandAuthorizationPtr authorization = awaitResult(workspace->authorize(action, kUser, kTill, kShop));
    authorization->check(action, kUser, kTill, kShop);
  }

  // One second on, so the grant store's high-water mark moves.
  void tick() {
    wall += 1;
    monotonic += 1'000'000;
  }

  std::shared_ptr<SecureStore> store_;
  std::atomic<std::int64_t> wall{kIssuedAt};
  std::atomic<std::int64_t> monotonic{1'000'000};
  std::shared_ptr<SecureAuthorizedWorkspace> workspace;
};

void authorizeOneWrite(benchmark::State& state) {
  GrantedWorkspace granted(std::make_shared<MemorySecureStore>());
  for (auto _ : state) granted.authorizeAndCheck(QStringLiteral("expense.record"));
}

// Each iteration's time, for the p95 a disk's occasional slow fsync shows in.
class Latencies {
 public:
  void start() { started_ = std::chrono::steady_clock::now(); }
  void stop() {
    samples_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count());
  }
  void report(benchmark::State& state) const { state.counters["p95Ms"] = bench::percentileOf(samples_, 0.95); }

 private:
  std::chrono::steady_clock::time_point started_;
  std::vector<double> samples_;
};

// Each iteration moves the clock a second, so the grant store's mark moves
// and the grant record, sealed into a file on the local disk, pays one
// durable write; then the actions are authorized and checked in turn.
void authorizeSealed(benchmark::State& state, std::initializer_list<const char*> actions) {
  QTemporaryDir folder(QDir::current().filePath(QStringLiteral("grant-bench-XXXXXX")));
  GrantedWorkspace granted(
      std::make_shared<SealedSecureStore>(std::make_shared<MemorySecureStore>(), folder.filePath("secure")));
  Latencies latencies;
  for (auto _ : state) {
    granted.tick();
    latencies.start();
    for (const char* action : actions) granted.authorizeAndCheck(QString::fromLatin1(action));
    latencies.stop();
  }
  latencies.report(state);
}

void authorizeOneWriteSealed(benchmark::State& state) { authorizeSealed(state, {"expense.record"}); }

// A permit such as a cashier's tries three offline actions.
void threeActionPermitSealed(benchmark::State& state) {
  authorizeSealed(state, {"sale.confirm", "reminder.status", "expense.record"});
}

BENCHMARK(authorizeOneWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(authorizeOneWriteSealed)->Unit(benchmark::kMicrosecond);
BENCHMARK(threeActionPermitSealed)->Unit(benchmark::kMicrosecond);

}  // namespace grant_bench
