#pragma once

#include <string>
#include <vector>

namespace carvelo::host {

// The arguments of a command line after the program name, split as the
// shell splits them; one that is not valid UTF-16 becomes an empty string in
// its place. Empty when the line cannot be split.
std::vector<std::string> SplitCommandLineArguments(const wchar_t* commandLine);

// The same for this process's command line.
std::vector<std::string> CollectCommandLineArguments();

}  // namespace carvelo::host
