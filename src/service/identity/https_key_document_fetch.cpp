/*
 * Builds a callable that fetches the key document anew on each call and turns a failure into one
 * log line and an empty result.
 */
#include "service/identity/https_key_document_fetch.h"

namespace carvelo::service {

KeyDocumentFetch httpsKeyDocumentFetch(std::string url, HttpsGetOptions options,
                                       std::function<void(std::string_view line)> log) {
  // The closure owns its URL, options and log, so it can outlive the call that made it.
  return [url = std::move(url), options = std::move(options),
          log = std::move(log)]() -> std::optional<KeyDocumentResponse> {
    HttpsGetOutcome outcome = httpsGet(url, options);
    std::string failure = std::move(outcome.failure);
    // A status other than 200 replaces the failure text; without an answer, the failure httpsGet
    // gave is logged.
    if (outcome.answer && outcome.answer->status != 200) {
      failure = "the answer was status " + std::to_string(outcome.answer->status);
    } else if (outcome.answer) {
      return KeyDocumentResponse{std::move(outcome.answer->body), std::move(outcome.answer->cacheControl)};
    }
    if (log) log("the identity keys were not fetched from " + url + ": " + failure + "; the keys held stay.");
    return std::nullopt;
  };
}

}  // namespace carvelo::service
