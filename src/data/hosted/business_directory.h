#pragma once

#include "data/business_choice.h"
#include "data/hosted/http_client.h"
#include "data/hosted/identity_token_provider.h"
#include "data/hosted/secure_store.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace carvelo {

// The time bounds of one discovery.
struct BusinessDirectoryBounds {
  std::chrono::milliseconds token{30000};     // for the identity token
  std::chrono::milliseconds head{30000};      // for the status and headers
  std::chrono::milliseconds chunkGap{30000};  // between two chunks of the body
  std::chrono::milliseconds total{120000};    // for the whole exchange
};

// The businesses of the signed-in user, and the one chosen last, kept in
// the secure store so that a later start, also offline, opens it again.
// Made and used on the UI thread.
class BusinessDirectory {
 public:
  static constexpr qint64 kLargestAnswer = 262144;

  using Bounds = BusinessDirectoryBounds;

  // The token provider and the client outlive the directory. Shop codes
  // that are not safe shop ids are dropped.
  BusinessDirectory(QString projectId, QUrl apiBase, IdentityTokenProvider& identity, HttpClient& http, SecureRead read,
                    SecureWrite write, QStringList shopCodes, Bounds bounds = {});
  ~BusinessDirectory();

  // The businesses in the service's order, malformed entries skipped. Fails
  // with the identity's failures, a StateError "A current identity token is
  // required.", the client's failures, SyncResponseTooLargeException,
  // SyncHttpException, or a FormatError for a malformed body.
  QFuture<QList<BusinessChoice>> discover();

  // Keeps the user's choice; an ArgumentError "Unsafe shop ID." for a shop
  // id that may not enter a key.
  QFuture<void> remember(const QString& uid, const QString& shopId);
  // The remembered shop of `uid` (of anyone when none): the stored choice,
  // else the one configured shop code whose remembered user matches.
  QFuture<std::optional<QString>> remembered(const std::optional<QString>& uid);
  QFuture<void> forget();

  QString selectionKey() const;
  // The key of a shop's remembered user, also the stem of its device binding.
  static QString rememberedKey(const QString& projectId, const QUrl& apiBase, const QString& shopId);

  // A comma-separated list of shop codes: empty pieces and unsafe codes dropped, order kept.
  static QStringList shopCodesFrom(const QString& text);

 private:
  QFuture<std::optional<QString>> rememberedByShopCode(const std::optional<QString>& uid);

  QString projectId_;
  QUrl apiBase_;
  IdentityTokenProvider& identity_;
  HttpClient& http_;
  SecureRead read_;
  SecureWrite write_;
  QStringList shopCodes_;
  Bounds bounds_;
  std::unique_ptr<QObject> timers_;  // the context of the token bound
};

}  // namespace carvelo
