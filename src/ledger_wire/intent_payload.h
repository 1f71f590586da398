#pragma once

#include "core/support/json.h"

#include <cstddef>
#include <cstdint>

// The payload of a "ledger.commit.v2" wire intent: what the device's translation writes and the service checks
// before it decides the command.
namespace carvelo::wire {

inline constexpr const char* kLedgerCommitType = "ledger.commit.v2";
inline constexpr std::size_t kMaxExpectedVersions = 150;
inline constexpr std::size_t kMaxSlots = 100;
inline constexpr std::int64_t kMaxExpectedVersion = 9'000'000'000'000'000;

// True when the payload has exactly contractVersion 2, commandType (one of the thirteen), command (an object),
// identities (slot name -> global id texts, at most 100), expectedVersions (reference key -> 0 to
// 9,000,000,000,000,000, at most 150), occurredAt and businessDate (texts), in this order.
bool isLedgerCommitPayload(const Json& payload);

}  // namespace carvelo::wire
