/*
 * Runs the Win32 platform layer against real folders, files, shell links and registry values
 * instead of fakes. The fixture initialises COM and makes a scratch folder before it builds the
 * platform object; a test then prepares its state with the support helpers, calls the platform and
 * checks the answer and often what is left on disk. Registry values and redirected folders are
 * held by scoped objects that put the earlier settings back when the test ends. The last groups
 * run the start-up and notification probes over the same platform object, so the single answers
 * are also checked in combination.
 */
#include "win/win_host_platform.h"

#include "host/win/win_test_support.h"
#include "portable/system_probes.h"

#include <gtest/gtest.h>
#include <shobjidl.h>

namespace carvelo::host {
namespace {

using testing::ComApartment;
using testing::Exists;
using testing::ProgramPath;
using testing::ReadWholeFile;
using testing::RedirectedKnownFolder;
using testing::RegistryValue;
using testing::ScratchFolder;
using testing::Wide;
using testing::WriteWholeFile;

// Holds no root, because the tests use it under both HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
constexpr const wchar_t* kPoliciesKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const wchar_t* kAdvancedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
// The value name under this key is the file name of the shortcut, CARVELO.lnk.
constexpr const wchar_t* kStartupApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

// Members are built from top to bottom and destroyed in reverse, so COM is ready before the
// platform exists and stays until it is gone. Every test gets its own fixture and therefore its
// own scratch folder.
class WinHostPlatformTest : public ::testing::Test {
 protected:
  ComApartment com_;
  ScratchFolder scratch_;
  // The platform reads this through the lambda below, so a test may change it after construction.
  bool trayPresent_ = true;
  // The lambda keeps a pointer to the fixture, and being declared last means trayPresent_ already
  // has its value here.
  WinHostPlatform platform_{nullptr, [this] { return trayPresent_; }};
};

// ---- folders and files ----

TEST_F(WinHostPlatformTest, KnownFoldersFollowTheUserShellFoldersAndAreCreated) {
  // Child() only joins the path. Neither folder exists yet, which gives the check for creation its
  // meaning.
  const std::string local = scratch_.Child("Local");
  const std::string startup = scratch_.Child("Startup");
  // The redirect lasts as long as this object, so it must stay in scope until the last
  // GetKnownFolder call.
  RedirectedKnownFolder localRedirect(L"Local AppData", local);
  RedirectedKnownFolder startupRedirect(L"Startup", startup);

  std::string path;
  ASSERT_TRUE(platform_.GetKnownFolder(KnownFolder::localAppData, path));
  EXPECT_EQ(path, local);
  EXPECT_TRUE(Exists(local)) << "created if missing";
  ASSERT_TRUE(platform_.GetKnownFolder(KnownFolder::startup, path));
  EXPECT_EQ(path, startup);
}

// A folder cannot be made below a regular file, so the redirected path is valid text that can
// never become a directory.
TEST_F(WinHostPlatformTest, AKnownFolderInsideAFileIsUnavailable) {
  const std::string file = scratch_.Child("not-a-folder");
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  RedirectedKnownFolder redirect(L"Local AppData", file + "\\Local");
  // A marker value shows that a failed call leaves the output argument alone.
  std::string path = "unchanged";
  EXPECT_FALSE(platform_.GetKnownFolder(KnownFolder::localAppData, path));
  EXPECT_EQ(path, "unchanged");
}

// Success means that a real directory is there afterwards, whether it was just made or existed
// before.
TEST_F(WinHostPlatformTest, EnsureDirectoryAcceptsOnlyRealDirectories) {
  const std::string folder = scratch_.Child("CARVELO");
  EXPECT_TRUE(platform_.EnsureDirectory(folder));
  EXPECT_TRUE(platform_.EnsureDirectory(folder)) << "an existing directory is fine";

  const std::string file = scratch_.Child("file");
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  EXPECT_FALSE(platform_.EnsureDirectory(file));
  // Only the last level is created: with the parent missing, the call fails instead of building
  // the whole path.
  EXPECT_FALSE(platform_.EnsureDirectory(scratch_.Child("missing\\child")));

  // The link leads to a directory that was accepted above, so a refusal can only come from the
  // link itself.
  const std::string link = scratch_.Child("linked");
  ASSERT_TRUE(testing::MakeUnixDirectoryLink(folder, link));
  EXPECT_FALSE(platform_.EnsureDirectory(link)) << "a reparse point is refused";
}

TEST_F(WinHostPlatformTest, TheLockIsExclusiveUntilReleasedAndTheFileStays) {
  const std::string path = scratch_.Child("state.lock");
  auto first = platform_.LockExclusively(path);
  ASSERT_NE(first, nullptr);
  // The second attempt comes from the same process and still fails: the lock belongs to the open
  // handle, not to the process.
  EXPECT_EQ(platform_.LockExclusively(path), nullptr) << "held without sharing";
  // This open asks only to read and shares as much as it can for reading and writing, so the
  // violation must come from the sharing mode of the lock's handle.
  HANDLE other = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  // The error code has to be read before another API call can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Destroying the returned object is what releases the lock; there is no separate unlock call.
  first.reset();
  EXPECT_TRUE(Exists(path)) << "the lock file is never deleted";
  EXPECT_NE(platform_.LockExclusively(path), nullptr);
}

// Callers can treat notFound as "nothing saved yet", so every other problem has to come back as
// failed.
TEST_F(WinHostPlatformTest, ReadSmallFileTellsMissingFromUnreadable) {
  const std::string path = scratch_.Child("launch.state");
  EXPECT_EQ(platform_.ReadSmallFile(path, 128).status, ReadStatus::notFound);

  // The header has 25 characters, and a line feed, the digit and another line feed bring the file
  // to 28 bytes. A bound of 27 therefore fails and 28 passes: the bound is inclusive, and a longer
  // file is refused, not cut.
  ASSERT_TRUE(WriteWholeFile(path, "CARVELO_WINDOWS_LAUNCH_V1\n1\n"));
  const FileRead read = platform_.ReadSmallFile(path, 128);
  EXPECT_EQ(read.status, ReadStatus::ok);
  EXPECT_EQ(read.bytes, "CARVELO_WINDOWS_LAUNCH_V1\n1\n");

  EXPECT_EQ(platform_.ReadSmallFile(path, 27).status, ReadStatus::failed) << "one byte over the bound";
  EXPECT_EQ(platform_.ReadSmallFile(path, 28).status, ReadStatus::ok);
  EXPECT_EQ(platform_.ReadSmallFile(scratch_.Path(), 128).status, ReadStatus::failed) << "a directory";
  EXPECT_EQ(platform_.ReadSmallFile(scratch_.Child("missing\\launch.state"), 128).status, ReadStatus::failed)
      << "only a missing file in an existing folder means no preference";
}

// The temporary file sits beside the target as path + ".tmp", and it must be gone after success as
// well as after failure.
TEST_F(WinHostPlatformTest, ReplaceWritesTheExactBytesAndLeavesNoTemporaryFile) {
  const std::string path = scratch_.Child("scope.state");
  ASSERT_TRUE(platform_.ReplaceFileAtomically(path, "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n"));
  EXPECT_EQ(ReadWholeFile(path), "CARVELO_WINDOWS_SCOPE_V1\n1\n0\n");
  EXPECT_FALSE(Exists(path + ".tmp"));

  // An old temporary file is truncated, not appended to.
  ASSERT_TRUE(WriteWholeFile(path + ".tmp", std::string(1000, 'z')));
  // Six bytes replace a stale file of 1000, so any leftover 'z' would show in the exact
  // comparison.
  ASSERT_TRUE(platform_.ReplaceFileAtomically(path, "short\n"));
  EXPECT_EQ(ReadWholeFile(path), "short\n");
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST_F(WinHostPlatformTest, ARefusedMoveKeepsTheOldFileAndRemovesTheTemporaryOne) {
  const std::string path = scratch_.Child("launch.state");
  ASSERT_TRUE(WriteWholeFile(path, "old"));
  // Open without FILE_SHARE_DELETE: the target cannot be replaced meanwhile.
  const HANDLE held = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The folder is writable and only the target is blocked, so this covers the clean-up after the
  // temporary file has been made.
  EXPECT_FALSE(platform_.ReplaceFileAtomically(path, "new"));
  CloseHandle(held);
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_FALSE(Exists(path + ".tmp"));
}

// Three kinds of bad path: a missing parent folder, an empty string and text that is not UTF-8.
TEST_F(WinHostPlatformTest, AReplacementThatCannotBeCreatedChangesNothing) {
  const std::string path = scratch_.Child("missing\\scope.state");
  EXPECT_FALSE(platform_.ReplaceFileAtomically(path, "x"));
  EXPECT_FALSE(platform_.ReplaceFileAtomically("", "x"));
  // C0 AF is an overlong form of the slash, which UTF-8 forbids; a lenient conversion could turn
  // it into a path separator.
  EXPECT_FALSE(platform_.ReplaceFileAtomically("bad \xC0\xAF name", "x")) << "invalid UTF-8 never reaches a path";
}

TEST_F(WinHostPlatformTest, PathStateAndRemoval) {
  const std::string path = scratch_.Child("CARVELO.lnk");
  EXPECT_EQ(platform_.QueryPathState(path), PathState::notFound);
  // Removing a file that is not there reports false, so a caller that accepts absence has to query
  // the state first.
  EXPECT_FALSE(platform_.RemoveFile(path));
  ASSERT_TRUE(WriteWholeFile(path, "x"));
  EXPECT_EQ(platform_.QueryPathState(path), PathState::exists);
  EXPECT_TRUE(platform_.RemoveFile(path));
  EXPECT_EQ(platform_.QueryPathState(path), PathState::notFound);
  // With the parent folder missing the answer is unreadable, not notFound, so it cannot be taken
  // as proof that the shortcut is absent.
  EXPECT_EQ(platform_.QueryPathState(scratch_.Child("missing\\CARVELO.lnk")), PathState::unreadable);
}

// ---- the start-up shortcut ----

struct LinkFields {
  // All four stay empty when the link could not be loaded, so a failed read looks the same as a
  // link with empty fields.
  std::wstring target;
  std::wstring arguments;
  std::wstring directory;
  std::wstring description;
};

// Reads the link with the shell's own COM object instead of the platform's code, so a mistake in
// the platform cannot hide itself. The calling thread needs COM, which the fixture's com_
// provides.
LinkFields ReadLink(const std::string& path) {
  LinkFields fields;
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(Wide(path).c_str(), STGM_READ))) {
    // One buffer serves all four getters. Assigning from c_str() ends each field at its first
    // null, so what a longer earlier field left behind is not picked up.
    std::wstring buffer(32768, L'\0');
    // The raw path is the target as stored, with any environment variables left unexpanded.
    link->GetPath(buffer.data(), 32768, nullptr, SLGP_RAWPATH);
    fields.target = buffer.c_str();
    link->GetArguments(buffer.data(), 32768);
    fields.arguments = buffer.c_str();
    link->GetWorkingDirectory(buffer.data(), 32768);
    fields.directory = buffer.c_str();
    link->GetDescription(buffer.data(), 32768);
    fields.description = buffer.c_str();
  }
  // QueryInterface added a reference of its own, so both pointers are released. A null pointer
  // marks a step that was never reached.
  if (file != nullptr) file->Release();
  if (link != nullptr) link->Release();
  return fields;
}

// Writes links the platform itself would not write, such as one with arguments. The chain stops at
// the first failing step, and false then covers all of them.
bool WriteLink(const std::string& path, const std::string& target, const std::wstring& arguments) {
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  bool saved = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                          reinterpret_cast<void**>(&link))) &&
               SUCCEEDED(link->SetPath(Wide(target).c_str())) && SUCCEEDED(link->SetArguments(arguments.c_str())) &&
               SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
               SUCCEEDED(file->Save(Wide(path).c_str(), TRUE));
  if (file != nullptr) file->Release();
  if (link != nullptr) link->Release();
  return saved;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, and char may be signed, hence the cast. In the
  // default C locale only a to z change, so multi-byte UTF-8 characters stay intact.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(WinHostPlatformTest, TheExecutablePathIsThisProgram) {
  const std::string program = platform_.GetExecutablePath();
  EXPECT_EQ(program, ProgramPath());
  // This ties the test to the name of its binary: renaming the build target means changing this
  // text.
  EXPECT_NE(program.find("host_win_platform_tests.exe"), std::string::npos) << program;
}

TEST_F(WinHostPlatformTest, AWrittenShortcutReadsBackWithItsFields) {
  const std::string path = scratch_.Child("CARVELO.lnk");
  const std::string program = ProgramPath();
  ASSERT_TRUE(platform_.WriteStartupShortcut(path, program, ProgramFolder(program), kStartupDescription));
  const LinkFields fields = ReadLink(path);
  EXPECT_EQ(fields.target, Wide(program));
  // The arguments have to be empty, because the ownership check treats a link with arguments as
  // foreign.
  EXPECT_EQ(fields.arguments, L"");
  EXPECT_EQ(fields.directory, Wide(ProgramFolder(program)));
  // Spelled out instead of using kStartupDescription, so that a change to the constant is noticed
  // here.
  EXPECT_EQ(fields.description, L"Open CARVELO at Windows sign-in");
  EXPECT_TRUE(platform_.ShortcutTargetsThisExecutable(path));
}

// One link to write and the expected verdict. With both flags false the target is this program's
// exact path.
struct ShortcutCase {
  const char* name;
  bool upperCaseTarget;
  bool otherTarget;
  std::wstring arguments;
  bool ours;
};

class ShortcutOwnershipTest : public WinHostPlatformTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutOwnershipTest, OnlyThisProgramWithoutArgumentsCounts) {
  const ShortcutCase& c = GetParam();
  std::string target = ProgramPath();
  if (c.upperCaseTarget) target = Upper(target);
  // Replaces the target whatever the other flag says; no case sets both.
  if (c.otherTarget) target = "C:\\Program Files\\CARVELO\\carvelo.exe";
  const std::string path = scratch_.Child("CARVELO.lnk");
  ASSERT_TRUE(WriteLink(path, target, c.arguments));
  EXPECT_EQ(platform_.ShortcutTargetsThisExecutable(path), c.ours);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ShortcutOwnershipTest,
                         ::testing::Values(ShortcutCase{"exact", false, false, L"", true},
                                           ShortcutCase{"upperCase", true, false, L"", true},
                                           ShortcutCase{"withArgument", false, false, L"--minimized", false},
                                           ShortcutCase{"otherCopy", false, true, L"", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers both ways of having no link to load: no file at all, then a file whose content is no
// shell link.
TEST_F(WinHostPlatformTest, ANonShortcutOrMissingFileIsNotOurs) {
  const std::string path = scratch_.Child("CARVELO.lnk");
  EXPECT_FALSE(platform_.ShortcutTargetsThisExecutable(path));
  ASSERT_TRUE(WriteWholeFile(path, "not a shell link"));
  EXPECT_FALSE(platform_.ShortcutTargetsThisExecutable(path));
}

// ---- registry probes ----

TEST_F(WinHostPlatformTest, TheStartupApprovalIsReadUpToItsBound) {
  RegistryValue approval(HKEY_CURRENT_USER, kStartupApprovedKey, L"CARVELO.lnk");
  // The user may already have such a value, so the test starts by making sure there is none;
  // removing an absent value also succeeds.
  ASSERT_TRUE(approval.Remove());
  EXPECT_EQ(platform_.ReadStartupApproval(12), std::nullopt);

  // Exactly 12 bytes for a bound of 12, so the bound is inclusive. The differing bytes would
  // reveal a changed order or a lost tail.
  const std::vector<uint8_t> disabled = {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(approval.SetBinary(disabled));
  EXPECT_EQ(platform_.ReadStartupApproval(12), disabled);

  // One byte more gives no value at all, not the first 12 bytes.
  ASSERT_TRUE(approval.SetBinary(std::vector<uint8_t>(13, 3)));
  EXPECT_EQ(platform_.ReadStartupApproval(12), std::nullopt) << "larger than 12 bytes";

  ASSERT_TRUE(approval.SetDword(3));
  EXPECT_EQ(platform_.ReadStartupApproval(12), std::nullopt) << "not binary";
}

// Pairs a PolicyValue with the root, key and value name it must be read from.
struct PolicyCase {
  const char* name;
  HKEY root;
  const wchar_t* key;
  const wchar_t* value;
  PolicyValue policy;
};

class PolicyTest : public WinHostPlatformTest, public ::testing::WithParamInterface<PolicyCase> {};

// Goes through absent, 1, 0 and a string. A stored 0 must stay distinct from absent, and the text
// "1" must not be converted to a number.
TEST_P(PolicyTest, ReadsOnlyADword) {
  const PolicyCase& c = GetParam();
  // The machine case writes under HKEY_LOCAL_MACHINE, so the account running the tests needs that
  // right.
  RegistryValue value(c.root, c.key, c.value);
  ASSERT_TRUE(value.Remove());
  EXPECT_EQ(platform_.ReadPolicyDword(c.policy), std::nullopt);
  ASSERT_TRUE(value.SetDword(1));
  EXPECT_EQ(platform_.ReadPolicyDword(c.policy), 1u);
  ASSERT_TRUE(value.SetDword(0));
  EXPECT_EQ(platform_.ReadPolicyDword(c.policy), 0u);
  ASSERT_TRUE(value.SetString(L"1"));
  EXPECT_EQ(platform_.ReadPolicyDword(c.policy), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Values, PolicyTest,
                         ::testing::Values(PolicyCase{"userNoNotification", HKEY_CURRENT_USER, kPoliciesKey,
                                                      L"TaskbarNoNotification", PolicyValue::userTaskbarNoNotification},
                                           PolicyCase{"machineNoNotification", HKEY_LOCAL_MACHINE, kPoliciesKey,
                                                      L"TaskbarNoNotification",
                                                      PolicyValue::machineTaskbarNoNotification},
                                           PolicyCase{"balloonTips", HKEY_CURRENT_USER, kAdvancedKey,
                                                      L"EnableBalloonTips", PolicyValue::userEnableBalloonTips}),
                         [](const auto& info) { return std::string(info.param.name); });

// The expectation is for Wine's shell; a Windows desktop can answer otherwise, for example while a
// full-screen program runs.
TEST_F(WinHostPlatformTest, WineShellAcceptsNotifications) {
  EXPECT_EQ(platform_.QueryShellNotificationState(), ShellNotificationState::acceptsNotifications);
}

// ---- the probes over the real platform ----

class StartupProbeTest : public WinHostPlatformTest {
 protected:
  // Only a path at this point: the folder is missing until the platform or a test creates it. The
  // members below use it, so the order matters.
  std::string startup_ = scratch_.Child("Startup");
  std::string shortcut_ = startup_ + "\\CARVELO.lnk";
  RedirectedKnownFolder redirect_{L"Startup", startup_};
  RegistryValue approval_{HKEY_CURRENT_USER, kStartupApprovedKey, L"CARVELO.lnk"};
};

// Walks one shortcut from absent to enabled, disabled by the user, and removed, checking the
// reported state at each step.
TEST_F(StartupProbeTest, EnablingAndDisablingWalkTheStates) {
  ASSERT_TRUE(approval_.Remove());
  EXPECT_EQ(QueryStartupOsState(platform_), "notConfigured");
  EXPECT_FALSE(IsStartupConfigured(platform_));
  EXPECT_TRUE(SetStartupShortcut(platform_, false)) << "nothing to remove";

  ASSERT_TRUE(SetStartupShortcut(platform_, true));
  EXPECT_EQ(StartupShortcutPath(platform_), shortcut_);
  EXPECT_TRUE(IsStartupConfigured(platform_));
  // With our shortcut present but no approval value, the probe answers "unknown" and does not
  // claim that start-up is enabled.
  EXPECT_EQ(QueryStartupOsState(platform_), "unknown");
  EXPECT_EQ(ReadLink(shortcut_).description, L"Open CARVELO at Windows sign-in");

  // A first byte of 3 gives "disabled", while the 2 used further down gives "unknown" again. The
  // shortcut still counts as configured in both cases.
  ASSERT_TRUE(approval_.SetBinary({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(QueryStartupOsState(platform_), "disabled");
  EXPECT_TRUE(IsStartupConfigured(platform_));
  ASSERT_TRUE(SetStartupShortcut(platform_, true)) << "enabling again rewrites the shortcut";
  EXPECT_EQ(QueryStartupOsState(platform_), "disabled") << "the approval value is never touched";

  ASSERT_TRUE(approval_.SetBinary({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(QueryStartupOsState(platform_), "unknown");

  ASSERT_TRUE(SetStartupShortcut(platform_, false));
  EXPECT_FALSE(Exists(shortcut_));
  EXPECT_EQ(QueryStartupOsState(platform_), "notConfigured");
}

TEST_F(StartupProbeTest, AForeignShortcutIsNeverChanged) {
  // Nothing has asked the platform for the folder yet, and WriteLink does not create one.
  ASSERT_TRUE(CreateDirectoryW(Wide(startup_).c_str(), nullptr));
  // The target is this very program, so the argument alone makes the link foreign.
  ASSERT_TRUE(WriteLink(shortcut_, ProgramPath(), L"--other"));
  EXPECT_EQ(QueryStartupOsState(platform_), "otherInstallation");
  EXPECT_FALSE(SetStartupShortcut(platform_, true));
  EXPECT_FALSE(SetStartupShortcut(platform_, false));
  EXPECT_EQ(ReadLink(shortcut_).arguments, L"--other");
}

TEST_F(WinHostPlatformTest, NoStartupFolderMeansUnavailable) {
  const std::string file = scratch_.Child("not-a-folder");
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  // The redirected folder lies below a regular file and cannot be created, so there is no place
  // for a shortcut.
  RedirectedKnownFolder redirect(L"Startup", file + "\\Startup");
  EXPECT_EQ(StartupShortcutPath(platform_), "");
  EXPECT_EQ(QueryStartupOsState(platform_), "unavailable");
  EXPECT_FALSE(SetStartupShortcut(platform_, true));
}

// An empty optional means that the registry value is absent, which differs from a stored 0.
struct NotificationCase {
  const char* name;
  bool tray;
  std::optional<DWORD> userNoNotification;
  std::optional<DWORD> machineNoNotification;
  std::optional<DWORD> balloonTips;
  const char* state;
};

class NotificationProbeTest : public WinHostPlatformTest, public ::testing::WithParamInterface<NotificationCase> {};

TEST_P(NotificationProbeTest, FirstRuleThatAppliesDecides) {
  const NotificationCase& c = GetParam();
  RegistryValue user(HKEY_CURRENT_USER, kPoliciesKey, L"TaskbarNoNotification");
  RegistryValue machine(HKEY_LOCAL_MACHINE, kPoliciesKey, L"TaskbarNoNotification");
  RegistryValue tips(HKEY_CURRENT_USER, kAdvancedKey, L"EnableBalloonTips");
  // Values a case leaves out are removed, so the settings of the account cannot influence the
  // result.
  ASSERT_TRUE(c.userNoNotification ? user.SetDword(*c.userNoNotification) : user.Remove());
  ASSERT_TRUE(c.machineNoNotification ? machine.SetDword(*c.machineNoNotification) : machine.Remove());
  ASSERT_TRUE(c.balloonTips ? tips.SetDword(*c.balloonTips) : tips.Remove());
  trayPresent_ = c.tray;
  EXPECT_EQ(QueryNotificationOsState(platform_), c.state);
}

// The noTray case sets every blocking value and still expects "trayUnavailable", so the tray is
// judged first. For the two policies only 1 blocks: 0 and 2 do not. For balloon tips it is 0 that
// blocks, as balloonTipsOff shows with both policies at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationProbeTest,
    ::testing::Values(NotificationCase{"noTray", false, 1, 1, 0, "trayUnavailable"},
                      NotificationCase{"userPolicy", true, 1, std::nullopt, std::nullopt, "policyBlocked"},
                      NotificationCase{"machinePolicyOnly", true, std::nullopt, 1, std::nullopt, "policyBlocked"},
                      NotificationCase{"balloonTipsOff", true, 0, 0, 0, "policyBlocked"},
                      NotificationCase{"otherNumbers", true, 2, 0, 1, "shellAccepting"},
                      NotificationCase{"nothingSet", true, std::nullopt, std::nullopt, std::nullopt, "shellAccepting"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace carvelo::host
