/*
 * Reads and writes an autostart desktop entry as text. Parsing goes line by line through the main
 * group, undoes the key file's escapes and only then splits the command by its quoting rules.
 * Building applies the same two layers the other way round, quoting first and escaping second, so
 * a program path written here reads back as one word. The session's off switches travel from a
 * parsed entry into the rebuilt one.
 */
#include "linux/autostart_entry.h"

namespace carvelo::host {
namespace {

bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and count
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The key file's string escapes: \s \n \t \r \\.
std::string UnescapeValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += next;
        break;
    }
  }
  return out;
}

// Backslash is the one character escaped here, because BuildAutostartEntry has already refused
// line breaks, tabs and other control characters.
std::string EscapeValue(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Splits an Exec value by the desktop-entry quoting rules; "%%" is a literal
// percent sign, any other field code stays in its argument.
std::optional<std::vector<std::string>> SplitCommand(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) {
          word += line[i++];
        } else {
          word += c;
        }
      }
      // A quoted argument has to end at a space or the line's end; an unclosed quote or text right
      // after the closing one makes the whole command unparseable.
      if (!closed || (i < line.size() && line[i] != ' ')) return std::nullopt;
    } else {
      while (i < line.size() && line[i] != ' ') word += line[i++];
    }
    std::string plain;
    for (size_t k = 0; k < word.size(); ++k) {
      plain += word[k];
      // Skips the second sign of a pair, so "100%%" becomes "100%".
      if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
    }
    words.push_back(std::move(plain));
  }
  if (words.empty()) return std::nullopt;
  return words;
}

// Undone by SplitCommand: a$b becomes "a\$b" with its quotes, and a percent sign is doubled so
// that it is not read as a field code.
std::string QuoteArgument(const std::string& argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  return out + "\"";
}

}  // namespace

AutostartEntry ParseAutostartEntry(const std::string& text) {
  AutostartEntry entry;
  bool inMainGroup = false;
  bool sawExec = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = UnescapeValue(Trim(line.substr(equals + 1)));
    // The first Exec line decides, even when it cannot be split; later ones are ignored.
    if (key == "Exec" && !sawExec) {
      sawExec = true;
      entry.command = SplitCommand(value);
    } else if (key == "Hidden" && value == "true") {
      entry.hidden = true;
    } else if (key == "X-GNOME-Autostart-enabled" && value == "false") {
      entry.gnomeDisabled = true;
    }
  }
  return entry;
}

std::optional<std::string> BuildAutostartEntry(const std::string& program, const std::string& workingDirectory,
                                               const std::string& description, const AutostartEntry& previous) {
  if (program.empty() || HasControlCharacter(program) || HasControlCharacter(workingDirectory) ||
      HasControlCharacter(description)) {
    return std::nullopt;
  }
  std::string text = "[Desktop Entry]\nType=Application\nName=CARVELO\n";
  text += "Comment=" + EscapeValue(description) + "\n";
  // The backslash that quoting puts before a dollar sign is doubled by the escaping, so /opt/a$b
  // is written as "/opt/a\\$b".
  text += "Exec=" + EscapeValue(QuoteArgument(program)) + "\n";
  text += "Path=" + EscapeValue(workingDirectory) + "\n";
  if (previous.hidden) text += "Hidden=true\n";
  if (previous.gnomeDisabled) text += "X-GNOME-Autostart-enabled=false\n";
  return text;
}

}  // namespace carvelo::host
