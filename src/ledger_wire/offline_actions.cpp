/*
 * Looks command types up in the fixed offline list by exact, case-sensitive text and joins that
 * same list into the comma-separated setting text, so both answers follow one array.
 */
#include "ledger_wire/offline_actions.h"

#include <algorithm>

namespace carvelo::wire {

bool mayTakeOffline(std::string_view commandType) {
  return std::find(kOfflineCommandTypes.begin(), kOfflineCommandTypes.end(), commandType) != kOfflineCommandTypes.end();
}

bool mayTakeOffline(const QString& commandType) {
  const std::string type = commandType.toStdString();
  return mayTakeOffline(std::string_view(type));
}

std::string offlineCommandTypesText() {
  std::string text;
  for (const std::string_view type : kOfflineCommandTypes) {
    if (!text.empty()) text += ',';
    text += type;
  }
  return text;
}

}  // namespace carvelo::wire
