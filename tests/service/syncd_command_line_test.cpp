/*
 * Checks how the words after the program's name become a SyncdCommandLine. Each parse ends in one
 * of three ways: a command line, a refusal text to show the user, or a request for help with
 * neither. Most tests walk a table of cases and compare the parsed fields or the exact refusal.
 * Where the default data folder matters, the environment is passed in as a lookup function, so the
 * variables of the machine running the tests play no part.
 */
#include "service/syncd_command_line.h"

#include <gtest/gtest.h>

#include <map>

namespace carvelo::testing {
namespace syncd_command_line_test {

using service::SyncdCommandLine;

// An environment of these variables alone.
service::SyncdEnvironment environmentOf(std::map<std::string, std::string> variables) {
  // The map moves into the closure, so the returned lookup owns its variables and stays valid
  // after this call. A name missing from the map reads as unset, while one mapped to "" reads as
  // set but empty; the folder cases below use both.
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// Options may stand before, between or after an admin command's own words, which keep their order:
// "approve-device --data-dir d shop-1 till-1" leaves approve-device, shop-1, till-1. A value may
// follow its option as the next word or after an equals sign.
TEST(SyncdCommandLine, ReadsModesOptionsAndAdminArguments) {
  struct Case {
    std::vector<std::string> arguments;
    SyncdCommandLine::Mode mode;
    const char* dataFolder;
    const char* database;  // nullptr: none
    std::vector<std::string> adminArguments;
  };
  const Case cases[] = {
      {{"serve", "--data-dir", "/srv/carvelo"}, SyncdCommandLine::Mode::serve, "/srv/carvelo", nullptr, {}},
      {{"serve", "--data-dir=/srv/c", "--database", "postgresql:///carvelo"},
       SyncdCommandLine::Mode::serve,
       "/srv/c",
       "postgresql:///carvelo",
       {}},
      {{"admin", "approve-device", "--data-dir", "d", "shop-1", "till-1"},
       SyncdCommandLine::Mode::admin,
       "d",
       nullptr,
       {"approve-device", "shop-1", "till-1"}},
      {{"admin", "--data-dir", "d", "create-shop", "shop-1", "Corner Pharmacy"},
       SyncdCommandLine::Mode::admin,
       "d",
       nullptr,
       {"create-shop", "shop-1", "Corner Pharmacy"}},
  };
  for (const Case& c : cases) {
    const auto parsed = service::parseSyncdCommandLine(c.arguments);
    // Must be an ASSERT: the lines after it dereference the optional.
    ASSERT_TRUE(parsed.commandLine) << parsed.refusal;
    EXPECT_EQ(parsed.commandLine->mode, c.mode);
    EXPECT_EQ(parsed.commandLine->dataFolder, c.dataFolder);
    // Both sides turn "no database" into the text "(none)", because a null const char* must not be
    // compared with a std::string.
    EXPECT_EQ(parsed.commandLine->database.value_or("(none)"), c.database ? c.database : "(none)");
    EXPECT_EQ(parsed.commandLine->adminArguments, c.adminArguments);
  }
}

TEST(SyncdCommandLine, WithoutDataDirServeAndEveryAdminCommandTakeTheXdgDataHomesFolder) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<std::string> arguments;  // after serve, and after admin
    const char* dataFolder;              // nullptr: refused
  };
  // The order of choice is --data-dir, then an absolute XDG_DATA_HOME, then an absolute HOME with
  // .local/share added. With XDG_DATA_HOME "xdg" and HOME "/home/shop" the first is passed over as
  // relative, which gives /home/shop/.local/share/carvelo-syncd. With HOME "home" as well nothing
  // is left, and the parse is refused.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/srv/xdg"}, {"HOME", "/home/shop"}}, {}, "/srv/xdg/carvelo-syncd"},
      {{{"HOME", "/home/shop"}}, {}, "/home/shop/.local/share/carvelo-syncd"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/shop"}}, {}, "/home/shop/.local/share/carvelo-syncd"},
      // The XDG base directory specification has a relative XDG_DATA_HOME ignored.
      {{{"XDG_DATA_HOME", "xdg"}, {"HOME", "/home/shop"}}, {}, "/home/shop/.local/share/carvelo-syncd"},
      {{{"XDG_DATA_HOME", "/srv/xdg"}}, {"--data-dir", "d"}, "d"},
      {{}, {"--data-dir=/var/lib/carvelo-syncd"}, "/var/lib/carvelo-syncd"},
      {{}, {}, nullptr},
      {{{"HOME", ""}}, {}, nullptr},
      {{{"XDG_DATA_HOME", "xdg"}, {"HOME", "home"}}, {}, nullptr},
  };
  // Every case runs against each of these, 9 times 4 parses in all. Serve and admin have to settle
  // on the same folder, or an admin command would work on another data folder than the service it
  // is meant for.
  const std::vector<std::vector<std::string>> commands = {
      {"serve"},
      {"admin", "list-devices", "main-shop"},
      {"admin", "approve-device", "main-shop", "till-1"},
      {"admin", "client-values"},
  };
  for (const Case& c : cases) {
    const service::SyncdEnvironment environment = environmentOf(c.environment);
    const std::optional<std::filesystem::path> byDefault = service::defaultSyncdDataFolder(environment);
    // A copy on purpose: the case's options are appended to it, and the list is used again for the
    // next case.
    for (std::vector<std::string> arguments : commands) {
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const auto parsed = service::parseSyncdCommandLine(arguments, environment);
      if (!c.dataFolder) {
        EXPECT_FALSE(parsed.commandLine) << arguments[0];
        EXPECT_EQ(parsed.refusal,
                  "The option --data-dir DIR is required here: neither XDG_DATA_HOME nor HOME names an absolute "
                  "folder.");
        // The default is also asked for directly, so the refusal is tied to there being no default
        // folder and not to something else in the arguments.
        EXPECT_FALSE(byDefault);
        continue;
      }
      ASSERT_TRUE(parsed.commandLine) << parsed.refusal;
      EXPECT_EQ(parsed.commandLine->dataFolder, c.dataFolder) << arguments[0];
      // Only without --data-dir does the folder come from the default. In the case that gives "d",
      // the environment alone would name /srv/xdg/carvelo-syncd, so comparing the two would fail.
      if (c.arguments.empty()) {
        EXPECT_EQ(byDefault, std::filesystem::path(c.dataFolder));
      }
    }
  }
}

// With --database an admin command parses even when no folder can be found, and its dataFolder is
// then an empty path. Code that uses dataFolder after such a parse has to expect that.
TEST(SyncdCommandLine, AnAdminCommandGivenADatabaseGoesWithoutAFolderWhereNoneIsNamed) {
  const service::SyncdEnvironment homeless = environmentOf({});
  const auto admin =
      service::parseSyncdCommandLine({"admin", "list-devices", "main-shop", "--database", "postgresql:///c"}, homeless);
  ASSERT_TRUE(admin.commandLine) << admin.refusal;
  EXPECT_EQ(admin.commandLine->dataFolder, "");
  EXPECT_EQ(admin.commandLine->database, "postgresql:///c");
  // serve keeps its keys and settings in a folder whatever its store.
  const auto serve = service::parseSyncdCommandLine({"serve", "--database", "postgresql:///c"}, homeless);
  EXPECT_FALSE(serve.commandLine);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
  // when the refusal begins with the text, npos otherwise.
  EXPECT_EQ(serve.refusal.rfind("The option --data-dir DIR is required here", 0), 0u) << serve.refusal;
}

TEST(SyncdCommandLine, ServeTakesItsListenerCertificateAndOrigin) {
  const auto defaults = service::parseSyncdCommandLine({"serve", "--data-dir", "d"});
  ASSERT_TRUE(defaults.commandLine);
  EXPECT_EQ(defaults.commandLine->listenHost, "0.0.0.0") << "the host name it prints reaches every address";
  EXPECT_EQ(defaults.commandLine->listenPort, 8443);
  EXPECT_FALSE(defaults.commandLine->tlsCertificate);
  EXPECT_FALSE(defaults.commandLine->publicOrigin);
  const auto given =
      service::parseSyncdCommandLine({"serve", "--data-dir", "d", "--listen", "[::1]:0", "--tls-cert", "chain.pem",
                                      "--tls-key=key.pem", "--public-origin", "https://sync.example.com/"});
  ASSERT_TRUE(given.commandLine) << given.refusal;
  // "[::1]:0" loses its brackets, which only keep the address's colons apart from the port's. Port
  // 0 is accepted and asks the system for a free port, and the origin below loses its trailing
  // slash.
  EXPECT_EQ(given.commandLine->listenHost, "::1");
  EXPECT_EQ(given.commandLine->listenPort, 0);
  EXPECT_EQ(given.commandLine->tlsCertificate, "chain.pem");
  EXPECT_EQ(given.commandLine->tlsKey, "key.pem");
  EXPECT_EQ(given.commandLine->publicOrigin, "https://sync.example.com");
}

// When an option is repeated its last value wins, for each option by itself: a.pem, a.key and then
// b.pem give the certificate b.pem with the key a.key. Relative paths come out of the parser still
// relative.
TEST(SyncdCommandLine, ServeTakesTheCertificateAndKeyAsGivenOrNeither) {
  struct Case {
    std::vector<std::string> arguments;  // after serve --data-dir d
    const char* certificate;             // nullptr: none
    const char* key;
  };
  // Made absolute only when the data folder keeps them, against the folder serve was started in.
  const Case cases[] = {
      {{}, nullptr, nullptr},
      {{"--tls-cert", "service.pem", "--tls-key", "service.key"}, "service.pem", "service.key"},
      {{"--tls-key=/etc/ssl/shop.key", "--tls-cert=/etc/ssl/shop.pem"}, "/etc/ssl/shop.pem", "/etc/ssl/shop.key"},
      {{"--tls-cert", "a.pem", "--tls-key", "a.key", "--tls-cert", "b.pem"}, "b.pem", "a.key"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"serve", "--data-dir", "d"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto parsed = service::parseSyncdCommandLine(arguments);
    ASSERT_TRUE(parsed.commandLine) << parsed.refusal;
    // The optional is built inside the conditional because a path cannot be made from a null
    // pointer.
    EXPECT_EQ(parsed.commandLine->tlsCertificate,
              c.certificate ? std::optional<std::filesystem::path>(c.certificate) : std::nullopt);
    EXPECT_EQ(parsed.commandLine->tlsKey, c.key ? std::optional<std::filesystem::path>(c.key) : std::nullopt);
  }
}

// Without --identity the built-in one is used. An external identity needs the keys URL, the issuer
// and the audience; the CA file is an extra, as the refusal for missing options further down does
// not ask for it.
TEST(SyncdCommandLine, ServeTakesTheBuiltInIdentityOrAnExternalOne) {
  const auto builtin = service::parseSyncdCommandLine({"serve", "--data-dir", "d"});
  ASSERT_TRUE(builtin.commandLine);
  EXPECT_EQ(builtin.commandLine->identity, SyncdCommandLine::Identity::builtin);
  const auto external = service::parseSyncdCommandLine(
      {"serve", "--data-dir", "d", "--identity", "external", "--identity-keys-url=https://id.example.com/keys",
       "--identity-issuer", "https://id.example.com/p1", "--identity-audience", "p1", "--identity-ca-file", "ca.pem"});
  ASSERT_TRUE(external.commandLine) << external.refusal;
  EXPECT_EQ(external.commandLine->identity, SyncdCommandLine::Identity::external);
  EXPECT_EQ(external.commandLine->identityKeysUrl, "https://id.example.com/keys");
  EXPECT_EQ(external.commandLine->identityIssuer, "https://id.example.com/p1");
  EXPECT_EQ(external.commandLine->identityAudience, "p1");
  EXPECT_EQ(external.commandLine->identityCaFile, "ca.pem");
}

// Help takes precedence over mistakes in the same line: "start --help" names an unknown command
// and still gets no refusal. A caller has to look at helpAsked first, since a missing command line
// with an empty refusal would otherwise look like an error with nothing to say.
TEST(SyncdCommandLine, HelpAnywhereAsksForTheUsageAlone) {
  const std::vector<std::vector<std::string>> asked = {
      {"--help"}, {"-h"}, {"admin", "--help"}, {"serve", "--data-dir", "d", "--help"}, {"start", "--help"}};
  for (const std::vector<std::string>& arguments : asked) {
    const auto parsed = service::parseSyncdCommandLine(arguments);
    EXPECT_TRUE(parsed.helpAsked) << arguments.back();
    EXPECT_FALSE(parsed.commandLine);
    EXPECT_EQ(parsed.refusal, "");
  }
  EXPECT_FALSE(service::parseSyncdCommandLine({"serve", "--data-dir", "d"}).helpAsked);
}

// The texts are compared whole, so changing a message in the parser means changing it here too.
TEST(SyncdCommandLine, RefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::string> arguments;
    const char* refusal;
  };
  // Neighbouring cases draw the borders between refusals. "--data-dir" as the last word lacks a
  // value, while "--data-dir=" has an empty one and is told to name a folder. "8443" has no host
  // part, ":8443" has an empty host, and "h:65536" is one above the highest port, 65535; all three
  // get the same HOST:PORT text. An empty --tls-cert is reported for itself and not as a missing
  // half of the pair.
  const Case cases[] = {
      {{}, "No command was given."},
      {{"start", "--data-dir", "d"}, "There is no command \"start\"."},
      {{"serve", "--data-dir"}, "The option --data-dir needs a value."},
      {{"serve", "--data-dir="}, "The option --data-dir needs a folder."},
      {{"serve", "--data-dir", "d", "extra"}, "serve takes no argument \"extra\"."},
      {{"admin", "list-devices", "s", "--data-dir", "d", "--colour", "red"}, "There is no option --colour."},
      {{"admin", "client-values", "--data-dir", "d", "--listen", "127.0.0.1:1"},
       "The option --listen belongs to serve."},
      {{"serve", "--data-dir", "d", "--listen", "8443"}, "The option --listen needs HOST:PORT, such as 0.0.0.0:8443."},
      {{"serve", "--data-dir", "d", "--listen", "h:65536"},
       "The option --listen needs HOST:PORT, such as 0.0.0.0:8443."},
      {{"serve", "--data-dir", "d", "--listen", ":8443"}, "The option --listen needs HOST:PORT, such as 0.0.0.0:8443."},
      {{"serve", "--data-dir", "d", "--tls-cert", "c.pem"}, "The options --tls-cert and --tls-key go together."},
      {{"serve", "--data-dir", "d", "--tls-key", "k.pem"}, "The options --tls-cert and --tls-key go together."},
      {{"serve", "--data-dir", "d", "--tls-cert=", "--tls-key", "k.pem"}, "The option --tls-cert needs a PEM file."},
      {{"admin", "client-values", "--data-dir", "d", "--tls-cert", "c.pem"}, "The option --tls-cert belongs to serve."},
      {{"serve", "--data-dir", "d", "--public-origin", "http://x"},
       "The option --public-origin needs an https origin, such as https://sync.example.com."},
      {{"serve", "--data-dir", "d", "--identity", "firebase"}, "The option --identity takes builtin or external."},
      {{"serve", "--data-dir", "d", "--identity", "external", "--identity-issuer", "i", "--identity-audience", "a"},
       "--identity external needs --identity-keys-url, --identity-issuer and --identity-audience."},
      {{"serve", "--data-dir", "d", "--identity-keys-url", "https://id.example.com/keys"},
       "The options --identity-keys-url, --identity-issuer, --identity-audience and --identity-ca-file belong to "
       "--identity external."},
      {{"serve", "--data-dir", "d", "--identity", "external", "--identity-keys-url", "http://id.example.com/keys"},
       "The option --identity-keys-url needs an https URL, such as https://id.example.com/keys."},
  };
  for (const Case& c : cases) {
    const auto parsed = service::parseSyncdCommandLine(c.arguments);
    EXPECT_FALSE(parsed.commandLine);
    EXPECT_EQ(parsed.refusal, c.refusal);
  }
}

}  // namespace syncd_command_line_test
}  // namespace carvelo::testing
