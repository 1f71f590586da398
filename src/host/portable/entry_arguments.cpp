/*
 * Copies the C argument vector into owned strings, giving an empty list for a null vector and an
 * empty string for a null entry, so later arguments keep their positions.
 */
#include "portable/entry_arguments.h"

#include "plain/strict_utf8.h"

namespace carvelo::host {

std::string StrictUtf8(std::string_view text) { return isStrictUtf8(text) ? std::string(text) : std::string(); }

std::vector<std::string> CollectEntryArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  if (argv == nullptr) return arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(argv[i] == nullptr ? std::string() : StrictUtf8(argv[i]));
  }
  return arguments;
}

}  // namespace carvelo::host
