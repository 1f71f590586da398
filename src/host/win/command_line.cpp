/*
 * Turns a UTF-16 command line into UTF-8 arguments, leaving the quoting rules to the shell's own
 * splitter.
 */
#include "win/command_line.h"

#include "win/wide_text.h"

#include <windows.h>

#include <shellapi.h>

namespace carvelo::host {

std::vector<std::string> SplitCommandLineArguments(const wchar_t* commandLine) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** split = CommandLineToArgvW(commandLine, &count);
  if (split == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(split[i]));
  // The array and its strings are one block, so this single call, made after the conversion, frees
  // both.
  LocalFree(split);
  return arguments;
}

std::vector<std::string> CollectCommandLineArguments() { return SplitCommandLineArguments(GetCommandLineW()); }

}  // namespace carvelo::host
