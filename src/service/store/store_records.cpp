/*
 * Turns the store's status and outcome enums into text and the status texts back again, and checks
 * the shape of roles and ids. The toText overloads hold the spellings; fromText reads a text by
 * comparing it with them, so both directions agree by construction. An outcome has no way back
 * from text. The checks look at the text alone and do not ask whether the shop, user or device
 * exists.
 */
#include "service/store/store_records.h"

#include <algorithm>

namespace carvelo::service {
namespace {

// The text must match exactly, case included: "Active" gives nothing. A status left out of the
// caller's array can be written but not read back, so a new enum value needs adding there as well
// as in toText.
template <typename Status, std::size_t N>
std::optional<Status> fromText(std::string_view text, const std::array<Status, N>& all) {
  for (const Status status : all) {
    if (toText(status) == text) return status;
  }
  return std::nullopt;
}

// Letters, digits, '_', '-' and the extra characters, 1 to maxLength of them.
bool isIdentifier(std::string_view text, std::size_t maxLength, std::string_view extra) {
  // The ranges are plain ASCII, whatever the locale, and the length counts bytes. With an empty
  // extra, find matches no character.
  return !text.empty() && text.size() <= maxLength && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           extra.find(c) != std::string_view::npos;
  });
}

}  // namespace

std::string_view toText(ShopStatus status) { return status == ShopStatus::active ? "active" : "pending"; }

std::string_view toText(MemberStatus status) { return status == MemberStatus::active ? "active" : "inactive"; }

std::string_view toText(DeviceStatus status) {
  switch (status) {
    case DeviceStatus::approved:
      return "approved";
    case DeviceStatus::revoked:
      return "revoked";
    case DeviceStatus::pending:
      break;
  }
  return "pending";
}

std::string_view toText(StoreOutcome outcome) {
  switch (outcome) {
    case StoreOutcome::done:
      return "done";
    case StoreOutcome::unchanged:
      return "unchanged";
    case StoreOutcome::notFound:
      return "notFound";
    case StoreOutcome::alreadyExists:
      return "alreadyExists";
    case StoreOutcome::conflict:
      break;
  }
  return "conflict";
}

std::optional<ShopStatus> shopStatusFromText(std::string_view text) {
  return fromText(text, std::array{ShopStatus::pending, ShopStatus::active});
}

std::optional<MemberStatus> memberStatusFromText(std::string_view text) {
  return fromText(text, std::array{MemberStatus::active, MemberStatus::inactive});
}

std::optional<DeviceStatus> deviceStatusFromText(std::string_view text) {
  return fromText(text, std::array{DeviceStatus::pending, DeviceStatus::approved, DeviceStatus::revoked});
}

bool isRole(std::string_view text) { return std::find(kRoles.begin(), kRoles.end(), text) != kRoles.end(); }

bool isResourceId(std::string_view text) { return isIdentifier(text, 80, ""); }

bool isShopId(std::string_view text) { return isIdentifier(text, 64, ""); }

bool isUid(std::string_view text) { return isIdentifier(text, 128, ":@."); }

}  // namespace carvelo::service
