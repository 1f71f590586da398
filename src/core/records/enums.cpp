/*
 * Translates enum values to their stored names and back. Each enum has one name table, indexed by
 * the enumerator's numeric value, which toName and the readers share, so both directions agree.
 */
#include "core/records/enums.h"

#include <array>

namespace carvelo {
namespace {

// The position of the match becomes the enum value: "sale" is found at 1 in kMovementNames and
// gives MovementKind::sale. Matching is case-sensitive, and an unknown name gives nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> fromName(QStringView name, const std::array<const char*, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name == QLatin1String(names[i])) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// Each table must follow its enum's declaration order. "pending" is 0-based entry 1 both here and
// in kStateNames, but "confirmed" is 0 here and 2 there, so the tables are not interchangeable.
constexpr std::array<const char*, 3> kStatusNames{"confirmed", "pending", "rejected"};
constexpr std::array<const char*, 3> kMovementNames{"purchase", "sale", "adjustment"};
constexpr std::array<const char*, 2> kPartyNames{"customer", "supplier"};
constexpr std::array<const char*, 2> kCurrencyNames{"npr", "inr"};
constexpr std::array<const char*, 4> kStateNames{"draft", "pending", "confirmed", "rejected"};

}  // namespace

QString toName(ConfirmationStatus value) { return QLatin1String(kStatusNames[static_cast<std::size_t>(value)]); }
QString toName(MovementKind value) { return QLatin1String(kMovementNames[static_cast<std::size_t>(value)]); }
QString toName(PartyKind value) { return QLatin1String(kPartyNames[static_cast<std::size_t>(value)]); }
QString toName(MedicineCurrency value) { return QLatin1String(kCurrencyNames[static_cast<std::size_t>(value)]); }
QString toName(ConfirmationState value) { return QLatin1String(kStateNames[static_cast<std::size_t>(value)]); }

std::optional<ConfirmationStatus> confirmationStatusFromName(QStringView name) {
  return fromName<ConfirmationStatus>(name, kStatusNames);
}
std::optional<MovementKind> movementKindFromName(QStringView name) {
  return fromName<MovementKind>(name, kMovementNames);
}
std::optional<PartyKind> partyKindFromName(QStringView name) { return fromName<PartyKind>(name, kPartyNames); }

}  // namespace carvelo
