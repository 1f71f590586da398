/*
 * Converts scope and launch state to and from text. Scope text is a header line, two flag lines
 * and one identity per line; the parser fills a local state and hands it over only once the whole
 * text has passed. Launch text has just two valid forms, so it is read by comparing it with what
 * the serializer writes.
 */
#include "portable/scope_state.h"

namespace carvelo::host {
namespace {

constexpr const char* kScopeHeader = "CARVELO_WINDOWS_SCOPE_V1";
constexpr const char* kLaunchHeader = "CARVELO_WINDOWS_LAUNCH_V1\n";

std::optional<bool> ParseFlag(const std::string& line) {
  if (line == "1") return true;
  if (line == "0") return false;
  return std::nullopt;
}

}  // namespace

bool IsHashedIdentity(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    // Capital digits are refused, so each identity has a single spelling and plain string
    // comparison is enough.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool ParseScopeState(const std::string& text, ScopeState& out) {
  // The final newline guarantees that each search in the loop finds a line end. A full state takes
  // 25 + 4 + 4096 * 65 = 266269 bytes, which fits the size limit.
  if (text.empty() || text.size() > kMaxScopeFileBytes || text.back() != '\n') return false;
  ScopeState parsed;
  size_t start = 0;
  int index = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (index == 0) {
      if (line != kScopeHeader) return false;
    } else if (index == 1 || index == 2) {
      const auto flag = ParseFlag(line);
      if (!flag) return false;
      (index == 1 ? parsed.enabled : parsed.closeToTray) = *flag;
    } else {
      // A repeated identity fails the parse, while the order of the lines is not checked.
      if (!IsHashedIdentity(line) || !parsed.delivered.insert(line).second) return false;
      if (parsed.delivered.size() > kMaxDeliveredIdentities) return false;
    }
    ++index;
  }
  if (index < 3) return false;
  out = std::move(parsed);
  return true;
}

std::string SerializeScopeState(const ScopeState& state) {
  std::string text = std::string(kScopeHeader) + "\n";
  text += state.enabled ? "1\n" : "0\n";
  text += state.closeToTray ? "1\n" : "0\n";
  for (const auto& identity : state.delivered) text += identity + "\n";
  return text;
}

std::string SerializeLaunchState(bool startMinimized) {
  return std::string(kLaunchHeader) + (startMinimized ? "1\n" : "0\n");
}

std::optional<bool> ParseLaunchState(const std::string& text) {
  if (text == SerializeLaunchState(true)) return true;
  if (text == SerializeLaunchState(false)) return false;
  return std::nullopt;
}

}  // namespace carvelo::host
