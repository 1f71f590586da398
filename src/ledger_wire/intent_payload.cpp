/*
 * Tests the shape of a commit payload and answers false at the first mismatch instead of throwing.
 * The member names are settled first, which lets the later checks use at() freely. The two times
 * are only checked to be texts; they are not parsed here.
 */
#include "ledger_wire/intent_payload.h"

#include "core/records/command_roles.h"
#include "core/support/json_members.h"
#include "ledger_wire/reference_key.h"

#include <array>
#include <string_view>

namespace carvelo::wire {

bool isLedgerCommitPayload(const Json& payload) {
  static constexpr std::array<std::string_view, 7> kMembers = {
      "contractVersion", "commandType", "command", "identities", "expectedVersions", "occurredAt", "businessDate"};
  if (!payload.is_object() || payload.size() != kMembers.size()) return false;
  // Compares names by position, so the right seven members in another order are refused as well.
  std::size_t position = 0;
  for (auto member = payload.begin(); member != payload.end(); ++member, ++position) {
    if (member.key() != kMembers[position]) return false;
  }
  const Json& version = payload.at("contractVersion");
  // A version written as 2.0 is not an integer and fails.
  if (!version.is_number_integer() || version.get<std::int64_t>() != 2) return false;
  if (!payload.at("commandType").is_string() ||
      !isLedgerCommandType(payload.at("commandType").get_ref<const std::string&>()) ||
      !payload.at("command").is_object())
    return false;

  const Json& identities = payload.at("identities");
  if (!identities.is_object() || identities.size() > kMaxSlots) return false;
  for (const auto& [slot, globalId] : identities.items()) {
    if (slot.empty() || !globalId.is_string() || globalId.get_ref<const std::string&>().empty()) return false;
  }
  const Json& expected = payload.at("expectedVersions");
  if (!expected.is_object() || expected.size() > kMaxExpectedVersions) return false;
  for (const auto& [key, value] : expected.items()) {
    const std::optional<std::int64_t> version = int64Of(value);
    // Zero is a valid expected version, unlike in an effect, where versions start at 1.
    if (!isReferenceKey(fromStd(key)) || !version || *version < 0 || *version > kMaxExpectedVersion) return false;
  }
  return payload.at("occurredAt").is_string() && payload.at("businessDate").is_string();
}

}  // namespace carvelo::wire
