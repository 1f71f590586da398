#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace carvelo::testing {

// How a carvelo-syncd child runs: as root it runs as nobody unless asRoot,
// as a shop owner would run it (from wherever the program lies); `fault`
// names the hook of the fault build.
struct SyncdLaunch {
  bool asRoot = false;
  std::string program = CARVELO_SYNCD_PATH;
  std::string fault;  // CARVELO_SYNCD_FAULT, when not empty
  std::string input;  // what the program reads on its standard input
  // Environment variables set (or unset, without a value) for the program.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment = {};
};

// carvelo-syncd as a child process with its output and errors on one pipe.
class SyncdProcess {
 public:
  explicit SyncdProcess(const std::vector<std::string>& arguments, bool asRoot = false)
      : SyncdProcess(arguments, SyncdLaunch{asRoot}) {}
  SyncdProcess(const std::vector<std::string>& arguments, const SyncdLaunch& launch);
  ~SyncdProcess();
  SyncdProcess(const SyncdProcess&) = delete;
  SyncdProcess& operator=(const SyncdProcess&) = delete;

  // Reads output until it holds the text (true) or the program closed it (false).
  bool readUntil(const std::string& text);
  // The exit status once the program ended; -1 when a signal ended it.
  int finish();
  void signal(int number);
  const std::string& output() const { return text_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int status_ = -2;
  std::string text_;
};

struct Finished {
  int status;
  std::string output;
};

Finished runSyncd(const std::vector<std::string>& arguments, const std::string& input = {});

std::string contentOf(const std::filesystem::path& file);

// The text after `start` up to the next `end` ("" when start is not in it).
std::string between(const std::string& text, const std::string& start, const std::string& end);

// The port a serving process logged when it started listening on 127.0.0.1.
std::uint16_t listeningPort(const std::string& output);

// A scratch folder the service's user (nobody, under root) may write in;
// dataFolder_ inside it does not exist yet.
class SyncdFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path root_;
  std::string dataFolder_;
};

}  // namespace carvelo::testing
