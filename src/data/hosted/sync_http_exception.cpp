/*
 * Builds the exception for a refused request, looking in the body for an error code and falling
 * back to the status alone. The body is checked as UTF-8, then parsed, then searched.
 */
#include "data/hosted/sync_http_exception.h"

#include "core/support/json.h"
#include "core/support/strict_utf8.h"

namespace carvelo {
namespace {

// Explicit ranges keep the test to ASCII whatever the locale; 64 letters pass and 65 do not.
bool isErrorCode(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

// The text is built here so that what() can return a pointer without allocating, valid while the
// object lives.
SyncHttpException::SyncHttpException(int status, std::optional<QString> code)
    : status_(status),
      code_(std::move(code)),
      text_("Synchronization request failed (HTTP " + std::to_string(status) + "). Pending data is retained.") {}

SyncHttpException SyncHttpException::fromResponse(int status, const QByteArray& body) {
  if (!decodeUtf8Strictly(body)) return SyncHttpException(status, std::nullopt);
  try {
    const Json json = parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    if (json.is_object()) {
      const auto detail = json.find("detail");
      if (detail != json.end() && detail->is_object()) {
        const auto code = detail->find("code");
        if (code != detail->end() && code->is_string() && isErrorCode(code->get<std::string>())) {
          return SyncHttpException(status, QString::fromStdString(code->get<std::string>()));
        }
      }
    }
  } catch (const FormatError&) {
  }
  // Malformed JSON also ends here, its FormatError swallowed.
  return SyncHttpException(status, std::nullopt);
}

}  // namespace carvelo
