/*
 * Checks that a wide command line is split into UTF-8 arguments with the program name left out,
 * first on fixed lines and then on the line of the running process.
 */
#include "win/command_line.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace carvelo::host {
namespace {

struct SplitCase {
  const char* name;
  std::wstring commandLine;
  std::vector<std::string> arguments;
};

class CommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineTest, SplitsAsTheShellDoesAfterTheProgramName) {
  EXPECT_EQ(SplitCommandLineArguments(GetParam().commandLine.c_str()), GetParam().arguments);
}

// An argument that cannot be converted stays in the list as an empty string, so loneSurrogate
// expects "a", "" and "b" and the later argument keeps its position. In escapedQuote, the
// backslashed quotes become part of the one argument.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(SplitCase{"programOnly", L"\"C:\\Program Files\\CARVELO\\carvelo.exe\"", {}},
                      SplitCase{"quotedBlank", L"carvelo.exe \"two words\" next", {"two words", "next"}},
                      SplitCase{"accents", L"carvelo.exe \u00e9t\u00e9", {"\xC3\xA9t\xC3\xA9"}},
                      SplitCase{"loneSurrogate", std::wstring(L"carvelo.exe a ") + L'\xD800' + L" b", {"a", "", "b"}},
                      SplitCase{"escapedQuote", L"carvelo.exe \"say \\\"hi\\\"\"", {"say \"hi\""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CollectCommandLineArguments, IsThisProcessesLineWithoutTheProgram) {
  EXPECT_EQ(CollectCommandLineArguments(), SplitCommandLineArguments(GetCommandLineW()));
}

}  // namespace
}  // namespace carvelo::host
