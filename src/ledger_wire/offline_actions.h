#pragma once

#include <QString>

#include <array>
#include <string>
#include <string_view>

// The command types a device may take offline and project itself. A shop's offline actions (the service's
// setting, carried to its devices) are some of these; every other write waits for the service, which decides it
// on the shop as it stands.
namespace carvelo::wire {

inline constexpr std::array<std::string_view, 3> kOfflineCommandTypes = {"expense.record", "preferences.save",
                                                                         "reminder.status"};

bool mayTakeOffline(std::string_view commandType);
bool mayTakeOffline(const QString& commandType);

// The types in order, comma-separated: the service's setting when none is given.
std::string offlineCommandTypesText();

}  // namespace carvelo::wire
