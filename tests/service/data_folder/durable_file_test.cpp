/*
 * Writes, creates and reads one file in a real temporary folder and checks its content, its mode
 * and what else is left beside it. The steps share that file, so each begins with what the one
 * before left.
 */
#include "service/data_folder/durable_file.h"

#include "temporary_folder.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace durable_file_test {

namespace fs = std::filesystem;

// A default-constructed directory_iterator is the end, so the distance is the number of entries.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DurableFile, WritesReplaceAndCreatesKeepTheFirst) {
  const TemporaryFolder folder;
  const fs::path file = folder.path() / "key.pem";
  // A missing file reads as an empty optional, not as an error.
  EXPECT_FALSE(service::readWholeFile(file));
  struct Step {
    bool create;  // createFileDurably, else writeFileDurably
    std::string content;
    bool written;
    std::string after;
  };
  // The order matters: "second" is refused only because "first" is there, while the plain write of
  // "third" replaces it.
  const Step steps[] = {
      {true, "first", true, "first"},
      {true, "second", false, "first"},
      {false, "third", true, "third"},
      {false, std::string(100'000, 'x'), true, std::string(100'000, 'x')},
  };
  for (const Step& step : steps) {
    if (step.create) {
      EXPECT_EQ(service::createFileDurably(file, step.content), step.written) << step.content.substr(0, 10);
    } else {
      service::writeFileDurably(file, step.content);
    }
    EXPECT_EQ(service::readWholeFile(file), step.after);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, service::kOwnerReadWrite);
    EXPECT_EQ(entries(folder.path()), 1u) << "no temporary file is left";
  }
  // The mode given applies although the file already exists with owner-only access.
  service::writeFileDurably(file, "public", service::kOwnerReadWrite | fs::perms::others_read);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, service::kOwnerReadWrite | fs::perms::others_read);
}

TEST(DurableFile, AFolderThatIsMissingIsAnError) {
  const TemporaryFolder folder;
  EXPECT_THROW(service::writeFileDurably(folder.path() / "missing" / "file", "x"), std::system_error);
  EXPECT_THROW(service::createFileDurably(folder.path() / "missing" / "file", "x"), std::system_error);
}

}  // namespace durable_file_test
}  // namespace carvelo::testing
