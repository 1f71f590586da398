/*
 * Keeps users by uid and refresh tokens by hash in two maps behind one mutex, which each method
 * holds for its whole body, so a check and the change that depends on it cannot be split by
 * another thread. Lookups hand back copies that outlive the lock and do not follow later changes.
 * Replacing a refresh token marks the old record spent instead of erasing it at once, so a later
 * lookup can still tell a spent token from an unknown one.
 */
#include "support/memory_identity_store.h"

#include <algorithm>

namespace carvelo::service {

bool MemoryIdentityStore::insertUser(const IdentityUser& user) {
  const std::lock_guard lock(mutex_);
  // The map's key guards the uid alone, so a taken e-mail has to be found by a scan. userByEmail
  // returns the first match and relies on there being just one.
  const bool emailTaken = std::any_of(usersByUid_.begin(), usersByUid_.end(),
                                      [&](const auto& entry) { return entry.second.email == user.email; });
  if (emailTaken || usersByUid_.contains(user.uid)) return false;
  usersByUid_.emplace(user.uid, user);
  return true;
}

std::optional<IdentityUser> MemoryIdentityStore::userByEmail(std::string_view email) {
  const std::lock_guard lock(mutex_);
  for (const auto& [uid, user] : usersByUid_) {
    if (user.email == email) return user;
  }
  return std::nullopt;
}

std::optional<IdentityUser> MemoryIdentityStore::userByUid(std::string_view uid) {
  const std::lock_guard lock(mutex_);
  const auto found = usersByUid_.find(uid);
  if (found == usersByUid_.end()) return std::nullopt;
  return found->second;
}

bool MemoryIdentityStore::setUserDisabled(std::string_view uid, bool disabled) {
  const std::lock_guard lock(mutex_);
  const auto found = usersByUid_.find(uid);
  if (found == usersByUid_.end()) return false;
  found->second.disabled = disabled;
  return true;
}

void MemoryIdentityStore::insertRefreshToken(const RefreshTokenRecord& token) {
  const std::lock_guard lock(mutex_);
  refreshTokens_.insert_or_assign(token.hash, token);
}

std::optional<RefreshTokenRecord> MemoryIdentityStore::refreshToken(std::string_view hash) {
  const std::lock_guard lock(mutex_);
  const auto found = refreshTokens_.find(hash);
  if (found == refreshTokens_.end()) return std::nullopt;
  return found->second;
}

bool MemoryIdentityStore::replaceRefreshToken(std::string_view oldHash, const RefreshTokenRecord& replacement,
                                              std::int64_t now) {
  const std::lock_guard lock(mutex_);
  const auto found = refreshTokens_.find(oldHash);
  // An unknown hash and a spent one both give false and store nothing. Of two threads replacing
  // the same token, the second finds it spent.
  if (found == refreshTokens_.end() || found->second.spent) return false;
  found->second.spent = true;
  // Clears the family's spent records once they expire: with now at 100, one expiring at 100 goes
  // and one at 101 stays. The record just marked spent can go too, so found must not be used after
  // this.
  std::erase_if(refreshTokens_, [&](const auto& entry) {
    const RefreshTokenRecord& token = entry.second;
    return token.family == replacement.family && token.spent && token.expiresAt <= now;
  });
  refreshTokens_.insert_or_assign(replacement.hash, replacement);
  return true;
}

void MemoryIdentityStore::revokeRefreshTokenFamily(std::string_view family) {
  const std::lock_guard lock(mutex_);
  std::erase_if(refreshTokens_, [&](const auto& entry) { return entry.second.family == family; });
}

void MemoryIdentityStore::deleteRefreshToken(std::string_view hash) {
  const std::lock_guard lock(mutex_);
  const auto found = refreshTokens_.find(hash);
  if (found != refreshTokens_.end()) refreshTokens_.erase(found);
}

std::size_t MemoryIdentityStore::refreshTokenCount() {
  const std::lock_guard lock(mutex_);
  // Spent records stay in the map, so its size would count too many.
  return static_cast<std::size_t>(std::count_if(refreshTokens_.begin(), refreshTokens_.end(),
                                                [](const auto& entry) { return !entry.second.spent; }));
}

}  // namespace carvelo::service
