/*
 * Checks the text of the Linux autostart entry in both directions: building it from a program
 * path, folder and description, and parsing it back into a command and two off switches. The
 * builder returns nothing for input it refuses, while the parser returns an entry whose command
 * may be absent. Several tests feed the builder's output to the parser, so the quoting rules of
 * the two must stay in step.
 */
#include "linux/autostart_entry.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace autostart_entry_test {

using Words = std::vector<std::string>;

TEST(AutostartEntry, WritesTheProgramAloneWithItsFolderAndDescription) {
  const auto text = BuildAutostartEntry("/opt/carvelo/carvelo", "/opt/carvelo", "Open CARVELO at Windows sign-in");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nName=CARVELO\n"
            "Comment=Open CARVELO at Windows sign-in\n"
            "Exec=\"/opt/carvelo/carvelo\"\nPath=/opt/carvelo\n");
}

TEST(AutostartEntry, ReadsBackEveryProgramPathItWrites) {
  // After the plain first path, the others hold characters that need care in an Exec line: space,
  // double quote, dollar, backtick, backslash and percent, then a non-ASCII letter.
  for (const std::string program :
       {"/opt/carvelo/carvelo", "/home/a b/My Apps/carvelo", "/x/\"quoted\"/carvelo", "/x/$HOME/`cmd`/carvelo",
        "/x/back\\slash/carvelo", "/x/100%/carvelo", "/x/ü/carvelo"}) {
    const auto text = BuildAutostartEntry(program, "/x", "d");
    ASSERT_TRUE(text) << program;
    const auto entry = ParseAutostartEntry(*text);
    ASSERT_TRUE(entry.command) << program;
    // One word has to come back: "/home/a b/My Apps/carvelo" must not split at its spaces.
    EXPECT_EQ(*entry.command, Words{program});
    EXPECT_FALSE(entry.Disabled());
  }
}

TEST(AutostartEntry, RefusesControlCharacters) {
  // A raw newline would end the Exec line and turn the rest of the path into a line of its own. An
  // empty program is refused as well.
  EXPECT_FALSE(BuildAutostartEntry("/opt/car\nvelo", "/opt", "d"));
  EXPECT_FALSE(BuildAutostartEntry("/opt/carvelo", "/o\tpt", "d"));
  EXPECT_FALSE(BuildAutostartEntry("", "/opt", "d"));
}

TEST(AutostartEntry, SplitsCommandsAsTheSessionWould) {
  // An unquoted space splits words, %U stays as written, spaces around the value are dropped and
  // the first Exec wins. An unclosed quote, an empty or missing Exec, another group or CRLF line
  // ends give no command.
  const struct {
    const char* text;
    std::optional<Words> command;
  } cases[] = {
      {"[Desktop Entry]\nExec=/opt/carvelo\n", Words{"/opt/carvelo"}},
      {"[Desktop Entry]\nExec=/opt/carvelo --hidden\n", Words{"/opt/carvelo", "--hidden"}},
      {"[Desktop Entry]\nExec=\"/opt/my app/carvelo\" %U\n", Words{"/opt/my app/carvelo", "%U"}},
      {"[Desktop Entry]\nExec = /opt/carvelo \n", Words{"/opt/carvelo"}},
      {"[Desktop Entry]\nExec=\"/opt/unclosed\n", std::nullopt},
      {"[Desktop Entry]\nExec=\n", std::nullopt},
      {"[Desktop Entry]\nName=x\n", std::nullopt},
      {"[Other]\nExec=/opt/carvelo\n", std::nullopt},
      {"[Desktop Entry]\nExec=/first\nExec=/second\n", Words{"/first"}},
      {"[Desktop Entry]\r\nExec=/opt/carvelo\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseAutostartEntry(c.text).command, c.command) << c.text;
  }
}

TEST(AutostartEntry, ReadsTheSessionsOffSwitches) {
  EXPECT_TRUE(ParseAutostartEntry("[Desktop Entry]\nHidden=true\n").hidden);
  EXPECT_TRUE(ParseAutostartEntry("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n").gnomeDisabled);
  EXPECT_FALSE(ParseAutostartEntry("[Desktop Entry]\nHidden=false\n").Disabled());
  // The same key under another group has no effect.
  EXPECT_FALSE(ParseAutostartEntry("[Other]\nHidden=true\n").Disabled());
}

TEST(AutostartEntry, ARewriteKeepsTheSessionsOffSwitches) {
  AutostartEntry previous;
  previous.gnomeDisabled = true;
  // The earlier entry is passed in so that its switches reach the new text; without it, a rewrite
  // would turn autostart back on for a user who had switched it off.
  const auto text = BuildAutostartEntry("/opt/carvelo", "/opt", "d", previous);
  ASSERT_TRUE(text);
  const auto entry = ParseAutostartEntry(*text);
  EXPECT_TRUE(entry.gnomeDisabled);
  EXPECT_FALSE(entry.hidden);
  EXPECT_EQ(entry.command, Words{"/opt/carvelo"});
}

}  // namespace autostart_entry_test
}  // namespace carvelo::host
