/*
 * Checks durable writes in a real temporary folder: what a write or a create leaves in the file,
 * its permissions, the number of syncs and what survives a failure. Each test makes its own
 * folder, so they share no state, and two of them count its entries to show that no temporary file
 * stays behind.
 */
#include "plain/durable_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>

namespace carvelo {
namespace durable_file_test {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

fs::path pathOf(const QTemporaryDir& folder) { return folder.path().toStdString(); }

TEST(DurableFile, WritesReplaceAndCreatesKeepTheFirst) {
  const QTemporaryDir folder;
  const fs::path file = pathOf(folder) / "key.pem";
  EXPECT_FALSE(readWholeFile(file));
  struct Step {
    bool create;  // createFileDurably, else writeFileDurably
    std::string content;
    bool written;
    std::string after;
  };
  // The steps build on each other: "second" is refused because "first" is already there, and
  // "third" then replaces it.
  const Step steps[] = {
      {true, "first", true, "first"},
      {true, "second", false, "first"},
      {false, "third", true, "third"},
      {false, std::string(100'000, 'x'), true, std::string(100'000, 'x')},
  };
  for (const Step& step : steps) {
    if (step.create) {
      EXPECT_EQ(createFileDurably(file, step.content), step.written) << step.content.substr(0, 10);
    } else {
      writeFileDurably(file, step.content);
    }
    EXPECT_EQ(readWholeFile(file), step.after);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, kOwnerReadWrite);
    EXPECT_EQ(entries(pathOf(folder)), 1u) << "no temporary file is left";
  }
  // Replacing an existing file applies the permissions asked for, not those the old file had.
  writeFileDurably(file, "public", {.permissions = kOwnerReadWrite | fs::perms::others_read});
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, kOwnerReadWrite | fs::perms::others_read);
}

TEST(DurableFile, AFolderThatIsMissingIsAnError) {
  const QTemporaryDir folder;
  EXPECT_THROW(writeFileDurably(pathOf(folder) / "missing" / "file", "x"), std::system_error);
  EXPECT_THROW(createFileDurably(pathOf(folder) / "missing" / "file", "x"), std::system_error);
}

TEST(DurableFile, SyncsTheFileThenItsFolderAndNamesTheFileWhenASyncFails) {
  const QTemporaryDir folder;
  const fs::path file = pathOf(folder) / "settings.json";
  int syncs = 0;
  writeFileDurably(file, "{}", {.sync = [&](int descriptor) {
                     ++syncs;
                     return syncToDisk(descriptor);
                   }});
  // One sync is for the file and one for its folder, which holds the file's name.
  EXPECT_EQ(syncs, 2);
  try {
    writeFileDurably(file, "{\"a\":1}", {.sync = [](int) { return false; }});
    FAIL() << "the write did not fail";
  } catch (const DurableFileError& error) {
    EXPECT_EQ(std::string(error.what()), "Could not write " + file.string() + ": the data did not reach the disk");
  }
  // The failed write must leave the earlier content whole, so the new data may not touch the file
  // before its sync succeeds.
  EXPECT_EQ(readWholeFile(file), "{}");
  EXPECT_EQ(entries(pathOf(folder)), 1u);
}

}  // namespace durable_file_test
}  // namespace carvelo
