#include "data/hosted/sync_transport.h"

#include "core/async/futures.h"
#include "data/hosted/shop_api.h"
#include "data/hosted/sync_http_exception.h"
#include "data/hosted/sync_identifier.h"
#include "data/hosted/time_limit.h"
#include "ledger_wire/push_contract.h"

#include <QUrlQuery>

#include <exception>

namespace carvelo {
namespace {

// Larger answers are parsed on a worker.
constexpr qsizetype kParsedInPlaceBytes = 64 * 1024;

template <typename T = Json, typename E>
QFuture<T> refused(E failure) {
  return failedFuture<T>(std::make_exception_ptr(std::move(failure)));
}

Json copied(const SyncTransport::Page& page) { return *page; }

Json syncObjectOf(const QByteArray& body) {
  Json document;
  try {
    document = parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
  } catch (const std::exception&) {
    document = nullptr;
  }
  if (!document.is_object()) throw FormatError(QStringLiteral("Expected a sync object."));
  return document;
}

}  // namespace

SyncTransport::SyncTransport(QUrl baseAddress, std::shared_ptr<HttpClient> client, QString deviceId, QString shopId,
                             std::shared_ptr<IdentityTokenProvider> tokens, SyncTransportTimeouts timeouts)
    : baseAddress_(std::move(baseAddress)),
      client_(std::move(client)),
      deviceId_(std::move(deviceId)),
      shopId_(std::move(shopId)),
      tokens_(std::move(tokens)),
      timeouts_(timeouts) {
  if (!baseAddress_.isValid() || baseAddress_.scheme() != QLatin1String("https") || baseAddress_.host().isEmpty() ||
      !baseAddress_.userInfo().isEmpty() || baseAddress_.hasQuery() || baseAddress_.hasFragment()) {
    throw ArgumentError(QStringLiteral(
        "Synchronization requires HTTPS; only explicitly enabled loopback development HTTP is allowed."));
  }
  if (!isSyncIdentifier(shopId_) || !isSyncIdentifier(deviceId_)) {
    throw ArgumentError(QStringLiteral("Invalid synchronization identity."));
  }
}

QFuture<Json> SyncTransport::push(const Json& operations) const {
  if (!operations.is_array() || operations.empty() || operations.size() > wire::kMaxPushOperations) {
    return refused(ArgumentError(QStringLiteral("Push batches must contain 1–25 operations.")));
  }
  return request("POST", QStringLiteral("sync/push"), {}, wire::pushBody(toStd(deviceId_), operations));
}

QFuture<Json> SyncTransport::pull(std::int64_t after, std::int64_t limit) const {
  return andThen(pullPage(after, limit), copied);
}

QFuture<SyncTransport::Page> SyncTransport::pullPage(std::int64_t after, std::int64_t limit) const {
  if (after < 0 || limit < 1 || limit > kMaxPageLimit)
    return refused<Page>(ArgumentError(QStringLiteral("Invalid pull bounds.")));
  return requestPage("GET", QStringLiteral("sync/pull"),
                     {{QStringLiteral("deviceId"), deviceId_},
                      {QStringLiteral("after"), QString::number(after)},
                      {QStringLiteral("limit"), QString::number(limit)}});
}

QFuture<Json> SyncTransport::status() const {
  return request("GET", QStringLiteral("sync/status"), {{QStringLiteral("deviceId"), deviceId_}});
}

QFuture<Json> SyncTransport::capabilities() const {
  return request("GET", QStringLiteral("sync/capabilities"), {{QStringLiteral("deviceId"), deviceId_}});
}

QFuture<Json> SyncTransport::bootstrap(std::int64_t after, std::int64_t limit,
                                       std::optional<std::int64_t> pinnedCursor) const {
  return andThen(bootstrapPage(after, limit, pinnedCursor), copied);
}

QFuture<SyncTransport::Page> SyncTransport::bootstrapPage(std::int64_t after, std::int64_t limit,
                                                          std::optional<std::int64_t> pinnedCursor) const {
  if (after < 0 || limit < 1 || limit > kMaxPageLimit || (after > 0 && !pinnedCursor) ||
      (pinnedCursor && *pinnedCursor < after)) {
    return refused<Page>(ArgumentError(QStringLiteral("Invalid pinned bootstrap range.")));
  }
  Query query = {{QStringLiteral("deviceId"), deviceId_},
                 {QStringLiteral("after"), QString::number(after)},
                 {QStringLiteral("limit"), QString::number(limit)}};
  if (pinnedCursor) query.emplace_back(QStringLiteral("pinnedCursor"), QString::number(*pinnedCursor));
  return requestPage("GET", QStringLiteral("sync/bootstrap"), std::move(query));
}

QFuture<Json> SyncTransport::registerDevice(const QString& displayName) const {
  Json body = Json::object();
  body["deviceId"] = toStd(deviceId_);
  body["displayName"] = toStd(displayName);
  return request("POST", QStringLiteral("devices/register"), {}, std::move(body));
}

QFuture<Json> SyncTransport::revokeDevice(const QString& deviceId) const {
  if (!isSyncIdentifier(deviceId)) return refused(ArgumentError(QStringLiteral("Invalid device identity.")));
  Json body = Json::object();
  body["deviceId"] = toStd(deviceId);
  return request("POST", QStringLiteral("devices/revoke"), {}, std::move(body));
}

QUrl SyncTransport::address(const QString& path, const Query& query) const {
  QUrl url = shopApiAddress(baseAddress_, shopId_ + QLatin1Char('/') + path);
  if (!query.empty()) {
    QUrlQuery parameters;
    for (const auto& [name, value] : query) parameters.addQueryItem(name, value);
    url.setQuery(parameters);
  }
  return url;
}

QFuture<Json> SyncTransport::request(const QByteArray& method, const QString& path, Query query,
                                     std::optional<Json> body) const {
  return andThen(requestPage(method, path, std::move(query), std::move(body)), copied);
}

QFuture<SyncTransport::Page> SyncTransport::requestPage(const QByteArray& method, const QString& path, Query query,
                                                        std::optional<Json> body) const {
  HttpRequest request;
  request.method = method;
  request.url = address(path, query);
  request.followRedirects = false;
  request.totalTimeout = timeouts_.exchange;
  request.maxBodyBytes = kMaxResponseBytes;
  auto token =
      withTimeLimit(tokens_->idToken(), timeouts_.token, QStringLiteral("The identity token did not arrive in time."));
  return andThen(std::move(token), [client = client_, request = std::move(request),
                                    body = std::move(body)](const QString& token) mutable {
    requireUsableIdentityToken(token);
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Accept", "application/json");
    if (body) {
      request.setJsonBody(*body);
      // No request carries more than a push may.
      if (static_cast<std::size_t>(request.body.size()) > wire::kMaxPushBodyBytes) {
        throw ArgumentError(QStringLiteral("Sync request exceeds 1 MiB."));
      }
    }
    request.setHeader("Content-Type", "application/json");
    QFuture<HttpResponse> sent = client->send(std::move(request));
    // The size failure of the HTTP client is the sync page bound here.
    auto answered =
        sent.onFailed([](const HttpBodyTooLargeException&) -> HttpResponse { throw SyncResponseTooLargeException(); });
    return andThen(std::move(answered), [](const HttpResponse& response) {
      if (response.status < 200 || response.status > 299) {
        throw SyncHttpException::fromResponse(response.status, response.body);
      }
      const auto parse = [body = response.body] { return Page(std::make_shared<const Json>(syncObjectOf(body))); };
      if (response.body.size() < kParsedInPlaceBytes) return readyFuture(parse());
      // A page of up to 2 MiB takes long enough to parse to stall the
      // calling thread's event loop; the answer comes back to that thread.
      return deliveredOn(nullptr, onPool<Page>(parse));
    });
  });
}

}  // namespace carvelo
