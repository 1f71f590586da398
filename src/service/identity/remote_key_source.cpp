/*
 * Serves public keys by kid from a cached key document, and fetches that document again when a kid
 * is unknown or its lifetime has run out. A lookup first tries the cache under the state mutex;
 * only when a fetch is due does it take the fetch mutex, decide again and call out. Lookups that
 * need no fetch therefore go on while one is under way. The lock order is fetch mutex, then state
 * mutex.
 */
#include "service/identity/remote_key_source.h"

#include <algorithm>
#include <cctype>

namespace carvelo::service {
namespace {

std::string_view trimmedText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::optional<std::int64_t> maxAgeOf(std::string_view cacheControl) {
  constexpr std::string_view kDirective = "max-age=";
  while (!cacheControl.empty()) {
    const std::size_t comma = cacheControl.find(',');
    const std::string_view directive = trimmedText(cacheControl.substr(0, comma));
    cacheControl = comma == std::string_view::npos ? std::string_view() : cacheControl.substr(comma + 1);
    if (!startsWithIgnoringCase(directive, kDirective)) continue;
    const std::string_view digits = directive.substr(kDirective.size());
    // Ten digits at most keep the sum far inside 64 bits. An empty, signed or quoted value counts
    // as no max-age at all.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::int64_t seconds = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      seconds = seconds * 10 + (c - '0');
    }
    return seconds;
  }
  return std::nullopt;
}

RemoteKeySource::RemoteKeySource(KeyDocumentFetch fetch, UnixClock clock, RemoteKeySourceOptions options)
    : fetch_(std::move(fetch)), clock_(std::move(clock)), options_(options) {}

bool RemoteKeySource::needsFetch(bool known, std::int64_t now) const {
  const bool wanted = !known || now >= expiresAt_;
  // After an attempt at 1000 with the default gap of 60 seconds, nothing is fetched again before
  // 1060, even for an unknown kid.
  return wanted && (!attempted_ || now >= lastAttempt_ + options_.refetchIntervalSeconds);
}

SharedKey RemoteKeySource::find(std::string_view kid) {
  {
    const std::lock_guard lock(stateMutex_);
    SharedKey key = keys_.find(kid);
    if (!needsFetch(key != nullptr, clock_())) return key;
  }
  const std::lock_guard fetching(fetchMutex_);
  std::int64_t now = 0;
  {
    // Another caller may have fetched while this one waited.
    const std::lock_guard lock(stateMutex_);
    now = clock_();
    SharedKey key = keys_.find(kid);
    if (!needsFetch(key != nullptr, now)) return key;
    // Set before the fetch, so one that fails also starts the gap.
    attempted_ = true;
    lastAttempt_ = now;
  }
  const std::optional<KeyDocumentResponse> response = fetch_();
  std::optional<KeySet> fetched = response ? parseKeyDocument(response->body) : std::nullopt;
  const std::lock_guard lock(stateMutex_);
  if (fetched) {
    const std::int64_t maxAge = maxAgeOf(response->cacheControl).value_or(options_.defaultMaxAgeSeconds);
    keys_ = std::move(*fetched);
    // Counted from the time read before the fetch. A max-age of 0 expires the document at once,
    // yet its keys are still served until the gap allows another fetch.
    expiresAt_ = now + std::clamp<std::int64_t>(maxAge, 0, options_.longestMaxAgeSeconds);
  }
  return keys_.find(kid);
}

}  // namespace carvelo::service
