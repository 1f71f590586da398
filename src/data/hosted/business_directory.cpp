/*
 * Fetches the businesses a signed-in user can open and remembers which one was chosen. discover
 * chains the identity token, the request and the parsing of the answer into one future. The choice
 * is stored as a small JSON object with its user, under a key derived from the project and API
 * base; remembered reads it back and turns to the configured shop codes only when no selection is
 * stored. The pending steps use this object's members, so it must outlive the futures it returns.
 */
#include "data/hosted/business_directory.h"

#include "core/async/futures.h"
#include "core/support/digest_key.h"
#include "core/support/json.h"
#include "core/support/strict_utf8.h"
#include "data/hosted/shop_api.h"
#include "data/hosted/sync_http_exception.h"
#include "data/shop_id.h"

namespace carvelo {

namespace {

const QString kSelectionPrefix = QStringLiteral("carvelo.business-selection.v1.");
const QString kRememberedPrefix = QStringLiteral("carvelo.remembered.");

std::optional<QString> textOf(const Json& object, const char* name) {
  const std::string* text = textMember(object, name);
  return text ? std::optional(fromStd(*text)) : std::nullopt;
}

std::optional<BusinessChoice> choiceOf(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const std::optional<QString> shopId = textOf(entry, "shopId");
  const std::optional<QString> role = textOf(entry, "role");
  const std::optional<QString> status = textOf(entry, "status");
  // Of the four members, the business name alone may be absent; an entry lacking another one, or
  // with an unsafe shop ID, yields nothing.
  if (!shopId || !isSafeShopId(*shopId) || !role || !status) return std::nullopt;
  return BusinessChoice{*shopId, *role, *status, textOf(entry, "businessName")};
}

QList<BusinessChoice> businessesOf(const HttpResponse& response) {
  // The status is judged before the body is decoded, so an error answer need not be a valid list.
  if (response.status != 200) throw SyncHttpException::fromResponse(response.status, response.body);
  const std::optional<QString> text = decodeUtf8Strictly(response.body);
  if (!text) throw FormatError(QStringLiteral("The business list is not UTF-8 text."));
  const Json body = parseJson(toStd(*text));
  if (!body.is_object() || !body.contains("businesses") || !body.at("businesses").is_array()) {
    throw FormatError(QStringLiteral("Expected businesses."));
  }
  QList<BusinessChoice> choices;
  for (const Json& entry : body.at("businesses")) {
    // A malformed entry is skipped while the others are kept, unlike a malformed body, which fails
    // the whole call. The list can therefore come out empty although the service sent entries.
    if (std::optional<BusinessChoice> choice = choiceOf(entry)) choices.append(std::move(*choice));
  }
  return choices;
}

// The selection's shop when it is a well-formed one of `uid` (of anyone when none).
std::optional<QString> selectedShopOf(const QString& stored, const std::optional<QString>& uid) {
  Json selection;
  try {
    selection = parseJson(toStd(stored));
  } catch (const CarveloError&) {
    return std::nullopt;
  }
  if (!selection.is_object()) return std::nullopt;
  const std::optional<QString> owner = textOf(selection, "uid");
  const std::optional<QString> shopId = textOf(selection, "shopId");
  // Without a `uid` any owner is accepted; with one, another user's selection counts as no answer.
  if (!owner || !shopId || !isSafeShopId(*shopId) || (uid && *uid != *owner)) return std::nullopt;
  return shopId;
}

}  // namespace

BusinessDirectory::BusinessDirectory(QString projectId, QUrl apiBase, IdentityTokenProvider& identity, HttpClient& http,
                                     SecureRead read, SecureWrite write, QStringList shopCodes, Bounds bounds)
    : projectId_(std::move(projectId)),
      apiBase_(std::move(apiBase)),
      identity_(identity),
      http_(http),
      read_(std::move(read)),
      write_(std::move(write)),
      bounds_(bounds),
      timers_(std::make_unique<QObject>()) {
  // Unsafe codes are left out silently, so the search by shop code reads no keys for them.
  for (const QString& code : shopCodes) {
    if (isSafeShopId(code)) shopCodes_.append(code);
  }
}

BusinessDirectory::~BusinessDirectory() = default;

QStringList BusinessDirectory::shopCodesFrom(const QString& text) {
  QStringList codes;
  // Empty parts are skipped, so "a,,b" is split into two codes, which must still pass the shop ID
  // check.
  for (const QString& code : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (isSafeShopId(code)) codes.append(code);
  }
  return codes;
}

QString BusinessDirectory::selectionKey() const {
  // Project and API base are part of the key, so a choice made against one deployment is not found
  // when the app runs against another.
  return digestKey(kSelectionPrefix, {projectId_, apiBase_.toString()});
}

QString BusinessDirectory::rememberedKey(const QString& projectId, const QUrl& apiBase, const QString& shopId) {
  return digestKey(kRememberedPrefix, {projectId, apiBase.toString(), shopId});
}

QFuture<QList<BusinessChoice>> BusinessDirectory::discover() {
  // The wait for the token has its own bound, because the request's timeouts begin to count only
  // once the request is sent.
  QFuture<QString> token =
      withinBound(identity_.idToken(), bounds_.token, timers_.get(),
                  HttpTimeoutException(QStringLiteral("The identity token did not arrive in time.")));
  QFuture<HttpResponse> response = andThen(std::move(token), [this](const QString& token) {
    requireUsableIdentityToken(token);
    const QUrl address = shopApiAddress(apiBase_);
    HttpRequest request;
    request.method = "GET";
    request.url = address;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Accept", "application/json");
    // A redirect is not followed, so the bearer token goes to this address alone; the redirect's
    // own status then reaches businessesOf, which fails on anything but 200.
    request.followRedirects = false;
    request.headTimeout = bounds_.head;
    request.chunkGapTimeout = bounds_.chunkGap;
    request.totalTimeout = bounds_.total;
    request.maxBodyBytes = kLargestAnswer;
    return http_.send(std::move(request));
  });
  QFuture<HttpResponse> bounded = orElse(std::move(response), [](std::exception_ptr failure) -> HttpResponse {
    try {
      // Only the oversized body is translated into the sync layer's exception; any other failure
      // leaves this handler as it came.
      std::rethrow_exception(failure);
    } catch (const HttpBodyTooLargeException&) {
      throw SyncResponseTooLargeException();
    }
  });
  return andThen(std::move(bounded), &businessesOf);
}

QFuture<void> BusinessDirectory::remember(const QString& uid, const QString& shopId) {
  if (!isSafeShopId(shopId)) {
    // The refusal travels in the future instead of being thrown, so callers meet it where they
    // meet a failed write.
    return failedFuture<void>(std::make_exception_ptr(ArgumentError(QStringLiteral("Unsafe shop ID."))));
  }
  const Json selection = {{"uid", toStd(uid)}, {"shopId", toStd(shopId)}};
  return write_(selectionKey(), fromStd(selection.dump()));
}

// Writing no value clears the entry, after which remembered falls back to the shop codes.
QFuture<void> BusinessDirectory::forget() { return write_(selectionKey(), std::nullopt); }

QFuture<std::optional<QString>> BusinessDirectory::remembered(const std::optional<QString>& uid) {
  return andThen(read_(selectionKey()), [this, uid](const std::optional<QString>& stored) {
    // The fallback depends on the entry being absent: a stored selection that is malformed answers
    // nothing and does not start the search.
    if (!stored) return rememberedByShopCode(uid);
    // A selection of another user is never overridden by the shop codes.
    return readyFuture(selectedShopOf(*stored, uid));
  });
}

QFuture<std::optional<QString>> BusinessDirectory::rememberedByShopCode(const std::optional<QString>& uid) {
  struct Search {
    QStringList codes;
    QStringList kept;
    qsizetype next = 0;
  };
  // The search position and the matches live on the heap because the reads finish after this
  // method has returned.
  auto search = std::make_shared<Search>(Search{shopCodes_, {}, 0});
  // The function holds only a weak pointer to itself, since a strong one would form a cycle that
  // is never freed. Each pending read's continuation holds the strong pointer that keeps the
  // function alive until the next step.
  auto step = std::make_shared<std::function<QFuture<std::optional<QString>>()>>();
  // Each code's remembered user is read in turn; exactly one match answers.
  *step = [this, uid, search, weakStep = std::weak_ptr(step)]() -> QFuture<std::optional<QString>> {
    if (search->next == search->codes.size()) {
      // If codes A, B and C remember users u1, u2 and u1, then u2 gets B, while u1 matches both A
      // and C and gets nothing. No match, or an empty code list, also answers nothing.
      return readyFuture(search->kept.size() == 1 ? std::optional<QString>(search->kept.first()) : std::nullopt);
    }
    const QString code = search->codes[search->next++];
    return andThen(read_(rememberedKey(projectId_, apiBase_, code)),
                   [uid, search, code, step = weakStep.lock()](const std::optional<QString>& user) {
                     // Without a `uid`, a code counts as soon as any user is remembered for it.
                     if (user && (!uid || *uid == *user)) search->kept.append(code);
                     return (*step)();
                   });
  };
  return (*step)();
}

}  // namespace carvelo
