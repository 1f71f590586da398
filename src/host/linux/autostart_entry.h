#pragma once

#include <optional>
#include <string>
#include <vector>

namespace carvelo::host {

// The XDG autostart entry that stands in for a start-up shortcut.
struct AutostartEntry {
  // The Exec line split into program and arguments; nullopt when absent or
  // not parseable.
  std::optional<std::vector<std::string>> command;
  // The session's own "off" switches: Hidden=true, X-GNOME-Autostart-enabled=false.
  bool hidden = false;
  bool gnomeDisabled = false;

  bool Disabled() const { return hidden || gnomeDisabled; }
};

AutostartEntry ParseAutostartEntry(const std::string& text);

// The entry starting `program` without arguments; nullopt when a value holds
// a control character and cannot be written faithfully. The "off" switches
// of `previous` are carried over a rewrite: they are the user's choice in the
// session's settings, which the program never changes.
std::optional<std::string> BuildAutostartEntry(const std::string& program, const std::string& workingDirectory,
                                               const std::string& description, const AutostartEntry& previous = {});

}  // namespace carvelo::host
