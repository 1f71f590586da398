#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace carvelo::host {

// The text when it is valid UTF-8, else an empty string.
std::string StrictUtf8(std::string_view text);

// The command-line arguments after the program name, in order; one that is
// not valid UTF-8 becomes an empty string in its place.
std::vector<std::string> CollectEntryArguments(int argc, const char* const* argv);

}  // namespace carvelo::host
