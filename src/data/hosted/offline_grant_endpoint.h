#pragma once

#include "data/auth/offline_grant_source.h"
#include "data/hosted/http_client.h"
#include "data/hosted/identity_token_provider.h"

#include <QUrl>

#include <chrono>

namespace carvelo {

// The hosted service's grant and evidence resources over HTTPS. Each
// request, token included, runs under one time limit (30 s) and reads at
// most 16,384 bytes of answer. The token provider and the client are kept
// alive by the caller.
class OfflineGrantEndpoint final : public OfflineGrantSource {
 public:
  static constexpr qint64 kMaxAnswerBytes = 16384;

  // ArgumentError "Offline grants require a trusted HTTPS endpoint." unless
  // the base address is https with a host and no user, query or fragment.
  OfflineGrantEndpoint(const QUrl& baseAddress, IdentityTokenProvider& tokens, HttpClient& http,
                       std::chrono::milliseconds timeLimit = std::chrono::seconds(30));

  // ArgumentError "Invalid grant binding." for an id outside
  // ^[A-Za-z0-9_-]{1,80}$, before anything is sent. An answer over the cap
  // is the OfflineGrantException "malformed"; a status other than 200 a
  // SyncHttpException.
  QFuture<QString> fetch(const QString& deviceId, const QString& shopId) override;
  // Also ArgumentError "Invalid evidence identity." for a user id that is
  // empty, over 128 characters or holds "/"; "malformedEvidence" for an
  // answer that is not exactly the eight members with an active membership,
  // "bindingMismatch" for evidence of another user, business or device.
  QFuture<AuthenticatedAuthorizationEvidence> fetchEvidence(const QString& deviceId, const QString& shopId,
                                                            const QString& uid) override;

 private:
  // The 200 answer's body; the time limit starts before the token is asked for.
  QFuture<QByteArray> send(const QByteArray& method, const QString& shopId, const QString& resource,
                           const QString& deviceId);

  QUrl base_;
  IdentityTokenProvider& tokens_;
  HttpClient& http_;
  std::chrono::milliseconds timeLimit_;
};

}  // namespace carvelo
