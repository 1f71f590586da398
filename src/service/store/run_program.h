#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace carvelo::service {

// Runs a program (arguments[0], looked up in PATH when it has no slash) to
// its end with no input and its output and errors appended to outputFile;
// returns its exit status, or -1 when it could not be started or was killed.
int runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& outputFile);

// The first line a program writes to its standard output ("" when it fails).
std::string firstOutputLine(const std::vector<std::string>& arguments);

}  // namespace carvelo::service
