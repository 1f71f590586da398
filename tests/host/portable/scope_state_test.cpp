/*
 * Pins the text form of two kinds of saved state. A scope state is a header line, two flag lines
 * and one hashed identity per line; a launch state is a header and one flag. The tests compare
 * exact text, parse it back, and check that damaged text is refused as a whole.
 */
#include "portable/scope_state.h"
#include "host/portable/hashed_identity.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace scope_state_test {

using testing::HashedIdentity;

// The flags are text rather than bool so that a case can pass a bad one, such as "2" or "1 ".
std::string Header(const char* enabled = "1", const char* tray = "0") {
  return std::string("CARVELO_WINDOWS_SCOPE_V1\n") + enabled + "\n" + tray + "\n";
}

TEST(ScopeState, RecognisesHashedIdentities) {
  EXPECT_TRUE(IsHashedIdentity(HashedIdentity(0)));
  EXPECT_TRUE(IsHashedIdentity(std::string(64, 'f')));
  EXPECT_FALSE(IsHashedIdentity(std::string(63, 'a')));
  EXPECT_FALSE(IsHashedIdentity(std::string(65, 'a')));
  EXPECT_FALSE(IsHashedIdentity(std::string(64, 'A')));
  // The length is right here, so only the last character can cause the refusal.
  EXPECT_FALSE(IsHashedIdentity(std::string(63, 'a') + "g"));
  EXPECT_FALSE(IsHashedIdentity(""));
}

TEST(ScopeState, SerializesFlagsThenSortedIdentities) {
  // Given as 2 then 1 but written as 1 then 2, so the text does not depend on the order of
  // insertion.
  ScopeState state{true, false, {HashedIdentity(2), HashedIdentity(1)}};
  EXPECT_EQ(SerializeScopeState(state), Header("1", "0") + HashedIdentity(1) + "\n" + HashedIdentity(2) + "\n");
  EXPECT_EQ(SerializeScopeState(ScopeState{}), "CARVELO_WINDOWS_SCOPE_V1\n0\n0\n");
}

TEST(ScopeState, ParsesWhatItSerializes) {
  ScopeState state{false, true, {HashedIdentity(7), HashedIdentity(3)}};
  ScopeState parsed;
  ASSERT_TRUE(ParseScopeState(SerializeScopeState(state), parsed));
  EXPECT_EQ(parsed, state);
}

TEST(ScopeState, AcceptsExactly4096Identities) {
  std::string text = Header();
  // Each identity takes 65 bytes with its line feed, so 4096 of them and the 29-byte header make
  // 266269 bytes. Any size limit in the parser must lie at or above that.
  for (int i = 0; i < 4096; ++i) text += HashedIdentity(i) + "\n";
  ScopeState parsed;
  ASSERT_TRUE(ParseScopeState(text, parsed));
  EXPECT_EQ(parsed.delivered.size(), 4096u);
  EXPECT_FALSE(ParseScopeState(text + HashedIdentity(4096) + "\n", parsed));
}

TEST(ScopeState, RefusesEveryCorruptFormAndLeavesTheOutputAlone) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no final line feed", "CARVELO_WINDOWS_SCOPE_V1\n1\n0"},
      {"carriage returns", "CARVELO_WINDOWS_SCOPE_V1\r\n1\r\n0\r\n"},
      {"wrong header", "CARVELO_WINDOWS_SCOPE_V2\n1\n0\n"},
      {"flag not 0 or 1", Header("2", "0")},
      {"flag with space", Header("1 ", "0")},
      {"missing tray flag", "CARVELO_WINDOWS_SCOPE_V1\n1\n"},
      {"upper-case identity", Header() + std::string(64, 'A') + "\n"},
      {"short identity", Header() + std::string(63, 'a') + "\n"},
      {"duplicate identity", Header() + HashedIdentity(1) + "\n" + HashedIdentity(1) + "\n"},
      {"empty line", Header() + "\n"},
      {"empty line between", Header() + HashedIdentity(1) + "\n\n" + HashedIdentity(2) + "\n"},
      {"too large", Header() + std::string(300000, 'a') + "\n"},
  };
  for (const auto& c : cases) {
    // Starts with both flags set and one identity, so a parser that clears or half fills its
    // output before refusing is noticed.
    ScopeState out{true, true, {HashedIdentity(9)}};
    const ScopeState before = out;
    EXPECT_FALSE(ParseScopeState(c.text, out)) << c.name;
    EXPECT_EQ(out, before) << c.name;
  }
}

TEST(ScopeState, LaunchStateHasExactlyTwoForms) {
  EXPECT_EQ(SerializeLaunchState(true), "CARVELO_WINDOWS_LAUNCH_V1\n1\n");
  EXPECT_EQ(SerializeLaunchState(false), "CARVELO_WINDOWS_LAUNCH_V1\n0\n");
  // The header line has 26 bytes, and the flag with its line feed has 2.
  EXPECT_EQ(SerializeLaunchState(false).size(), 28u);
  EXPECT_EQ(ParseLaunchState("CARVELO_WINDOWS_LAUNCH_V1\n1\n"), true);
  // A valid 0 gives false, which is distinct from the nullopt that damaged text gives below.
  EXPECT_EQ(ParseLaunchState("CARVELO_WINDOWS_LAUNCH_V1\n0\n"), false);
  for (const char* bad : {"", "CARVELO_WINDOWS_LAUNCH_V1\r\n1\r\n", "CARVELO_WINDOWS_LAUNCH_V1\n1",
                          "CARVELO_WINDOWS_LAUNCH_V1\n2\n", "CARVELO_WINDOWS_LAUNCH_V1\n1\n\n"}) {
    EXPECT_EQ(ParseLaunchState(bad), std::nullopt) << bad;
  }
}

}  // namespace scope_state_test
}  // namespace carvelo::host
