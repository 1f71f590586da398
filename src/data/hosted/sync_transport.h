#pragma once

#include "core/support/json.h"
#include "data/hosted/http_client.h"
#include "data/hosted/identity_token_provider.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {

// The transport's two waits; the service's contract fixes both at 30 s,
// tests shorten them.
struct SyncTransportTimeouts {
  std::chrono::milliseconds token{30000};     // for the identity token
  std::chrono::milliseconds exchange{30000};  // sending and reading the whole answer
};

// The hosted service's shop API for one shop and one device. Every request
// carries a current identity token, goes below "/v1/shops/<shopId>/",
// follows no redirect and is bounded in time and size; every answer is a
// JSON object or a failure: SyncHttpException for a refusal, ArgumentError
// for a body past the push's bound (ledger_wire/push_contract.h),
// SyncResponseTooLargeException past 2 MiB, HttpTimeoutException, the
// HTTP client's other failures, or a FormatError "Expected a sync object.".
// Keeps no state between requests. Call it on the UI thread.
class SyncTransport {
 public:
  // A journal page of up to 2 MiB, handed between threads and steps
  // without being copied.
  using Page = std::shared_ptr<const Json>;

  static constexpr qint64 kMaxResponseBytes = 2097152;
  static constexpr int kMaxPageLimit = 100;

  // ArgumentError for a base address that is not plain HTTPS or a shop or
  // device id that may not enter an address.
  SyncTransport(QUrl baseAddress, std::shared_ptr<HttpClient> client, QString deviceId, QString shopId,
                std::shared_ptr<IdentityTokenProvider> tokens, SyncTransportTimeouts timeouts = {});

  // `operations`: a JSON array of 1 to wire::kMaxPushOperations wire operations.
  QFuture<Json> push(const Json& operations) const;
  QFuture<Json> pull(std::int64_t after, std::int64_t limit) const;
  QFuture<Json> status() const;
  QFuture<Json> capabilities() const;
  QFuture<Json> bootstrap(std::int64_t after, std::int64_t limit, std::optional<std::int64_t> pinnedCursor) const;
  // The same pages, shared.
  QFuture<Page> pullPage(std::int64_t after, std::int64_t limit) const;
  QFuture<Page> bootstrapPage(std::int64_t after, std::int64_t limit, std::optional<std::int64_t> pinnedCursor) const;
  QFuture<Json> registerDevice(const QString& displayName) const;
  QFuture<Json> revokeDevice(const QString& deviceId) const;

  const QString& deviceId() const { return deviceId_; }
  const QString& shopId() const { return shopId_; }

 private:
  using Query = std::vector<std::pair<QString, QString>>;
  QFuture<Json> request(const QByteArray& method, const QString& path, Query query,
                        std::optional<Json> body = std::nullopt) const;
  QFuture<Page> requestPage(const QByteArray& method, const QString& path, Query query,
                            std::optional<Json> body = std::nullopt) const;
  QUrl address(const QString& path, const Query& query) const;

  QUrl baseAddress_;
  std::shared_ptr<HttpClient> client_;
  QString deviceId_;
  QString shopId_;
  std::shared_ptr<IdentityTokenProvider> tokens_;
  SyncTransportTimeouts timeouts_;
};

}  // namespace carvelo
