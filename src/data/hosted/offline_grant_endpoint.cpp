/*
 * Fetches offline grants and authorization evidence from the hosted service. fetch and
 * fetchEvidence check their ids first and report a bad one through the returned future instead of
 * throwing. Both then use send, which waits for an identity token, issues the request with the
 * time that is left and passes on the body of a 200. fetch only requires that body to be UTF-8 and
 * returns its text; fetchEvidence has readEvidence parse it and then compares it with the ids that
 * were asked for.
 */
#include "data/hosted/offline_grant_endpoint.h"

#include "core/async/futures.h"
#include "core/support/json.h"
#include "core/support/json_members.h"
#include "core/support/strict_utf8.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/offline_grant_policy.h"
#include "data/hosted/shop_api.h"
#include "data/hosted/sync_http_exception.h"
#include "data/hosted/sync_identifier.h"
#include "data/hosted/time_limit.h"

#include <QDeadlineTimer>
#include <QUrlQuery>

#include <memory>

namespace carvelo {
namespace {

void checkBinding(const QString& deviceId, const QString& shopId) {
  if (!isSyncIdentifier(deviceId) || !isSyncIdentifier(shopId))
    throw ArgumentError(QStringLiteral("Invalid grant binding."));
}

[[noreturn]] void malformedEvidence() { throw OfflineGrantException(QStringLiteral("malformedEvidence")); }

// The lower bound differs by member: authEpoch and serverTime may be 0, policyVersion starts at 1.
// All three share the upper bound kMaxGrantInteger.
std::int64_t evidenceInteger(const Json& value, std::int64_t lowest) {
  const std::optional<std::int64_t> number = int64Of(value);
  if (!number || *number < lowest || *number > kMaxGrantInteger) malformedEvidence();
  return *number;
}

QString evidenceText(const Json& value) {
  if (!value.is_string()) malformedEvidence();
  return fromStd(value.get<std::string>());
}

AuthenticatedAuthorizationEvidence readEvidence(const QByteArray& body) {
  static const char* const kMembers[] = {"uid",       "shopId",        "deviceId", "role",
                                         "authEpoch", "policyVersion", "active",   "serverTime"};
  Json json;
  try {
    // The decoded text is dropped: this only tests the bytes, and the parser then reads the same
    // buffer.
    if (!decodeUtf8Strictly(body)) malformedEvidence();
    json =
        parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), RepeatedMembers::refused);
  } catch (const FormatError&) {
    malformedEvidence();
  }
  // Eight members in total, with all eight names found below, means exactly these and no other.
  // That holds because the parser refuses repeated names.
  if (!json.is_object() || json.size() != std::size(kMembers)) malformedEvidence();
  for (const char* member : kMembers) {
    if (!json.contains(member)) malformedEvidence();
  }
  AuthenticatedAuthorizationEvidence evidence;
  evidence.uid = evidenceText(json.at("uid"));
  evidence.shopId = evidenceText(json.at("shopId"));
  evidence.deviceId = evidenceText(json.at("deviceId"));
  evidence.role = evidenceText(json.at("role"));
  if (!roleGrantActions(evidence.role)) malformedEvidence();
  // Only a literal true passes; 1 and "true" are refused. An inactive membership therefore ends as
  // malformedEvidence and does not come back as evidence with active set to false.
  if (!json.at("active").is_boolean() || !json.at("active").get<bool>()) malformedEvidence();
  evidence.active = true;
  evidence.authEpoch = evidenceInteger(json.at("authEpoch"), 0);
  evidence.policyVersion = evidenceInteger(json.at("policyVersion"), 1);
  evidence.serverTime = evidenceInteger(json.at("serverTime"), 0);
  return evidence;
}

}  // namespace

OfflineGrantEndpoint::OfflineGrantEndpoint(const QUrl& baseAddress, IdentityTokenProvider& tokens, HttpClient& http,
                                           std::chrono::milliseconds timeLimit)
    : base_(baseAddress), tokens_(tokens), http_(http), timeLimit_(timeLimit) {
  // The identity token travels in a header to this address, so plain http is refused at
  // construction, before a request could carry the token.
  if (!base_.isValid() || base_.scheme() != QStringLiteral("https") || base_.host().isEmpty() ||
      !base_.userInfo().isEmpty() || base_.hasQuery() || base_.hasFragment()) {
    throw ArgumentError(QStringLiteral("Offline grants require a trusted HTTPS endpoint."));
  }
}

QFuture<QString> OfflineGrantEndpoint::fetch(const QString& deviceId, const QString& shopId) {
  try {
    checkBinding(deviceId, shopId);
  } catch (...) {
    return failedFuture<QString>(std::current_exception());
  }
  return andThen(send("POST", shopId, QStringLiteral("offline-grant"), deviceId), [](const QByteArray& body) {
    const std::optional<QString> text = decodeUtf8Strictly(body);
    if (!text) throw OfflineGrantException(QStringLiteral("malformed"));
    return *text;
  });
}

QFuture<AuthenticatedAuthorizationEvidence> OfflineGrantEndpoint::fetchEvidence(const QString& deviceId,
                                                                                const QString& shopId,
                                                                                const QString& uid) {
  try {
    checkBinding(deviceId, shopId);
    if (uid.isEmpty() || uid.size() > 128 || uid.contains(QLatin1Char('/'))) {
      throw ArgumentError(QStringLiteral("Invalid evidence identity."));
    }
  } catch (...) {
    return failedFuture<AuthenticatedAuthorizationEvidence>(std::current_exception());
  }
  return andThen(send("GET", shopId, QStringLiteral("evidence"), deviceId),
                 [deviceId, shopId, uid](const QByteArray& body) {
                   AuthenticatedAuthorizationEvidence evidence = readEvidence(body);
                   // A well-formed answer is still refused unless it names all three ids asked
                   // for. The user id is not sent with the request; this comparison is where it
                   // counts.
                   if (evidence.uid != uid || evidence.shopId != shopId || evidence.deviceId != deviceId) {
                     throw OfflineGrantException(QStringLiteral("bindingMismatch"));
                   }
                   return evidence;
                 });
}

QFuture<QByteArray> OfflineGrantEndpoint::send(const QByteArray& method, const QString& shopId, const QString& resource,
                                               const QString& deviceId) {
  // Started before the token is asked for, so both steps share one limit: of 30 s, a token that
  // takes 12 s leaves 18 s for the exchange.
  const QDeadlineTimer deadline(timeLimit_);
  QUrl url = shopApiAddress(base_, shopId + QStringLiteral("/authorization/") + resource);
  const bool isGet = method == "GET";
  if (isGet) url.setQuery(QUrlQuery{{QStringLiteral("deviceId"), deviceId}});
  // The continuation copies this pointer. Using http_ inside it would capture the endpoint itself,
  // which would then have to outlive the wait for the token.
  HttpClient* http = &http_;

  return andThen(
      withTimeLimit(tokens_.idToken(), timeLimit_, QStringLiteral("The identity token did not arrive in time.")),
      [=](const QString& token) {
        requireUsableIdentityToken(token);
        // The wait above bounds the token alone. One that arrives just at the limit can leave 0
        // ms, which ends here as a timeout before anything is sent.
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        if (remaining.count() <= 0) throw HttpTimeoutException();
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.followRedirects = false;
        request.totalTimeout = remaining;
        request.maxBodyBytes = kMaxAnswerBytes;
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
        if (isGet) {
          // Asks caches on the way not to answer in the service's place, since evidence describes
          // the membership as it stands now.
          request.setHeader("Cache-Control", "no-cache, no-store");
          request.setHeader("Accept", "application/json");
          request.setHeader("Content-Type", "application/json");
        } else {
          request.setJsonBody(Json{{"deviceId", toStd(deviceId)}});
          request.setHeader("Accept", "application/json");
        }
        QFuture<HttpResponse> answer = http->send(std::move(request));
        // An answer over the cap is a malformed grant, whatever its status.
        auto bounded = std::make_shared<QPromise<HttpResponse>>();
        bounded->start();
        QFuture<HttpResponse> result = bounded->future();
        // whenFinished passes the future itself, so a failure can be seen and replaced;
        // finishedResult rethrows it inside the try. Only the size failure is swapped, and
        // timeouts and transport failures go on unchanged.
        whenFinished(answer, [bounded](QFuture<HttpResponse> finished) {
          try {
            bounded->addResult(finishedResult(finished));
          } catch (const HttpBodyTooLargeException&) {
            bounded->setException(std::make_exception_ptr(OfflineGrantException(QStringLiteral("malformed"))));
          } catch (...) {
            bounded->setException(std::current_exception());
          }
          bounded->finish();
        });
        return andThen(result, [](const HttpResponse& response) {
          // With redirects off, a 302 also arrives here and fails like any other status that is
          // not 200.
          if (response.status != 200) throw SyncHttpException::fromResponse(response.status, response.body);
          return response.body;
        });
      });
}

}  // namespace carvelo
