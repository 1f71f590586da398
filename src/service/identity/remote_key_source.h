#pragma once

#include "service/identity/key_set.h"
#include "service/identity/signing_key_source.h"
#include "service/identity/unix_clock.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace carvelo::service {

// One answer of the external identity service's key address.
struct KeyDocumentResponse {
  std::string body;
  std::string cacheControl;  // the Cache-Control header, empty when absent
};

// Fetches the key document; nothing when the fetch failed.
using KeyDocumentFetch = std::function<std::optional<KeyDocumentResponse>()>;

struct RemoteKeySourceOptions {
  // How long a document without max-age is kept, and the most any is kept.
  std::int64_t defaultMaxAgeSeconds = 300;
  std::int64_t longestMaxAgeSeconds = 86400;
  // The shortest gap between two fetches, whatever asks for them (an
  // unknown kid, an expired document or a failed fetch).
  std::int64_t refetchIntervalSeconds = 60;
};

// The keys an external identity service publishes: fetched on first use,
// kept for the document's max-age, fetched again early when a token names a
// kid the document lacks. A failed or malformed fetch keeps the keys held
// so far, so a passing outage of the key address refuses no valid token.
class RemoteKeySource : public SigningKeySource {
 public:
  RemoteKeySource(KeyDocumentFetch fetch, UnixClock clock, RemoteKeySourceOptions options = {});
  SharedKey find(std::string_view kid) override;

 private:
  bool needsFetch(bool known, std::int64_t now) const;

  KeyDocumentFetch fetch_;
  UnixClock clock_;
  RemoteKeySourceOptions options_;
  std::mutex fetchMutex_;  // one fetch at a time; held without stateMutex_
  std::mutex stateMutex_;
  KeySet keys_;
  bool attempted_ = false;
  std::int64_t lastAttempt_ = 0;
  std::int64_t expiresAt_ = 0;
};

// The max-age directive of a Cache-Control value, or nothing.
std::optional<std::int64_t> maxAgeOf(std::string_view cacheControl);

}  // namespace carvelo::service
