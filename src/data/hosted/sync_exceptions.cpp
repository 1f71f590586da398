/*
 * Turns a refused response into an exception that carries the status and, if the body yields one,
 * an error code. The body is taken apart step by step, and the first mismatch ends the search
 * without a code.
 */
#include "data/hosted/sync_exceptions.h"

#include "core/support/json.h"

#include <QRegularExpression>

#include <exception>

namespace carvelo {
namespace {

std::optional<QString> errorCodeOf(const QByteArray& body) {
  // Anchored so the whole text has to match: "shopClosed" passes, but "shop_closed" does not,
  // although parts of it would. Static, so the pattern is built once.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z]{1,64}")));
  Json document;
  try {
    document = parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
  } catch (const std::exception&) {
    // An unreadable body must not hide the refusal, whose status is still reported.
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  const auto detail = document.find("detail");
  if (detail == document.end() || !detail->is_object()) return std::nullopt;
  const auto code = detail->find("code");
  if (code == detail->end() || !code->is_string()) return std::nullopt;
  const QString text = fromStd(code->get<std::string>());
  if (!pattern.match(text).hasMatch()) return std::nullopt;
  return text;
}

}  // namespace

SyncHttpException::SyncHttpException(int status, std::optional<QString> code)
    : CarveloError(QStringLiteral("Synchronization request failed (HTTP %1). Pending data is retained.").arg(status)),
      status_(status),
      code_(std::move(code)) {}

SyncHttpException SyncHttpException::fromResponse(int status, const QByteArray& body) {
  return SyncHttpException(status, errorCodeOf(body));
}

SyncResponseTooLargeException::SyncResponseTooLargeException()
    : CarveloError(QStringLiteral("Synchronization response exceeds the bounded page size.")) {}

}  // namespace carvelo
