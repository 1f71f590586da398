/*
 * Turns the program's arguments into a SyncdCommandLine, or into a sentence saying why not.
 * parseSyncdCommandLine looks for help first, takes the command from the first argument, reads the
 * options in one pass, and only then fills in the default folder and checks the options that
 * depend on one another. The first problem found ends the parsing. The environment comes in as a
 * function, so the default folder can be worked out from variables other than the process's own.
 */
#include "service/syncd_command_line.h"

#include "service/admin/admin_command.h"
#include "service/data_folder/data_folder.h"
#include "service/http/https_get.h"

#include <cstdlib>

namespace carvelo::service {
namespace {

ParsedSyncdCommandLine refused(std::string sentence) { return {std::nullopt, std::move(sentence)}; }

// "host:port" (the host may be a bracketed IPv6 address); false when malformed.
bool readListenAddress(const std::string& value, SyncdCommandLine& line) {
  // Splitting at the last colon keeps the colons of an IPv6 host: "[::1]:8443" gives the host
  // "[::1]" and the port "8443".
  const std::size_t colon = value.rfind(':');
  // The colon and at most five digits make at most 6 characters, so ":65535" passes and ":065535"
  // does not. That also bounds port at 99999, which cannot overflow before the range check.
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size() || value.size() - colon > 6) return false;
  unsigned port = 0;
  for (std::size_t i = colon + 1; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    port = port * 10 + static_cast<unsigned>(value[i] - '0');
  }
  if (port > 65535) return false;
  std::string host = value.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The host "[]" is empty once its brackets are gone; the earlier check for a leading colon does
  // not catch it.
  if (host.empty()) return false;
  line.listenHost = std::move(host);
  line.listenPort = static_cast<std::uint16_t>(port);
  return true;
}

bool isExternalIdentityOption(const std::string& option) {
  return option == "--identity-keys-url" || option == "--identity-issuer" || option == "--identity-audience" ||
         option == "--identity-ca-file";
}

// --data-dir and --database are absent because both commands take them. A new option for serve
// must be listed here, or admin would accept it without a word.
bool isServeOption(const std::string& option) {
  return option == "--listen" || option == "--tls-cert" || option == "--tls-key" || option == "--public-origin" ||
         option == "--identity" || isExternalIdentityOption(option);
}

// The refusal of an identity configuration that does not hold together; empty when it does.
std::string identityRefusal(const SyncdCommandLine& line) {
  // builtin is the default, so this also refuses --identity-issuer given without --identity.
  if (line.identity == SyncdCommandLine::Identity::builtin) {
    const bool configured = !line.identityKeysUrl.empty() || !line.identityIssuer.empty() ||
                            !line.identityAudience.empty() || line.identityCaFile.has_value();
    return configured ? "The options --identity-keys-url, --identity-issuer, --identity-audience and "
                        "--identity-ca-file belong to --identity external."
                      : "";
  }
  if (line.identityKeysUrl.empty() || line.identityIssuer.empty() || line.identityAudience.empty()) {
    return "--identity external needs --identity-keys-url, --identity-issuer and --identity-audience.";
  }
  return "";
}

// The variable's value when it is an absolute path.
std::optional<std::filesystem::path> absoluteFolder(const SyncdEnvironment& environment, const char* name) {
  std::optional<std::string> value = environment(name);
  // A variable that is unset, empty or relative counts as absent, which lets the caller move on to
  // the next one.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// With XDG_DATA_HOME=data and HOME=/home/user the first is relative, so the result is
// /home/user/.local/share/carvelo-syncd. Whether the folder exists is not looked at.
std::optional<std::filesystem::path> defaultSyncdDataFolder(const SyncdEnvironment& environment) {
  // As the XDG base directory specification has it: a relative XDG_DATA_HOME is ignored.
  if (std::optional<std::filesystem::path> dataHome = absoluteFolder(environment, "XDG_DATA_HOME")) {
    return *dataHome / "carvelo-syncd";
  }
  if (std::optional<std::filesystem::path> home = absoluteFolder(environment, "HOME")) {
    return *home / ".local" / "share" / "carvelo-syncd";
  }
  return std::nullopt;
}

ParsedSyncdCommandLine parseSyncdCommandLine(const std::vector<std::string>& arguments,
                                             const SyncdEnvironment& environment) {
  // Help wins over errors: "serve --nonsense --help" shows the usage. The scan does not tell
  // options from values, so a value that is exactly -h counts as well.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") return {std::nullopt, "", true};
  }
  if (arguments.empty()) return refused("No command was given.");
  SyncdCommandLine line;
  // The command must come first: "--data-dir /srv/x serve" is refused because arguments[0] is the
  // option.
  if (arguments[0] == "serve") {
    line.mode = SyncdCommandLine::Mode::serve;
  } else if (arguments[0] == "admin") {
    line.mode = SyncdCommandLine::Mode::admin;
  } else {
    return refused("There is no command \"" + arguments[0] + "\".");
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Two dashes make an option, so "-x" is an admin argument, or a refusal under serve.
    // adminArguments keeps the given order, wherever options stand between.
    if (argument.rfind("--", 0) != 0) {
      if (line.mode == SyncdCommandLine::Mode::serve) return refused("serve takes no argument \"" + argument + "\".");
      line.adminArguments.push_back(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string option = argument.substr(0, equals);
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken as it is, even when it begins with "--", and ++i keeps the loop
      // from reading it again.
      value = arguments[++i];
    } else {
      return refused("The option " + option + " needs a value.");
    }
    // An option given twice keeps its last value, since its branch overwrites the field.
    if (option == "--data-dir") {
      if (value.empty()) return refused("The option --data-dir needs a folder.");
      line.dataFolder = value;
    } else if (isServeOption(option) && line.mode != SyncdCommandLine::Mode::serve) {
      return refused("The option " + option + " belongs to serve.");
    } else if (option == "--listen") {
      if (!readListenAddress(value, line)) return refused("The option --listen needs HOST:PORT, such as 0.0.0.0:8443.");
    } else if (option == "--tls-cert" || option == "--tls-key") {
      if (value.empty()) return refused("The option " + option + " needs a PEM file.");
      (option == "--tls-cert" ? line.tlsCertificate : line.tlsKey) = value;
    } else if (option == "--public-origin") {
      const std::optional<std::string> origin = normalizedPublicOrigin(value);
      if (!origin)
        return refused("The option --public-origin needs an https origin, such as https://sync.example.com.");
      line.publicOrigin = origin;
    } else if (option == "--identity") {
      if (value != "builtin" && value != "external") return refused("The option --identity takes builtin or external.");
      line.identity = value == "builtin" ? SyncdCommandLine::Identity::builtin : SyncdCommandLine::Identity::external;
    } else if (option == "--identity-keys-url") {
      // The parsed URL serves as a check; the text is kept as given, unlike --public-origin, which
      // keeps its normalized form.
      if (!parseHttpsUrl(value)) {
        return refused("The option --identity-keys-url needs an https URL, such as https://id.example.com/keys.");
      }
      line.identityKeysUrl = value;
    } else if (option == "--identity-issuer" || option == "--identity-audience") {
      if (value.empty()) return refused("The option " + option + " needs a value.");
      (option == "--identity-issuer" ? line.identityIssuer : line.identityAudience) = value;
    } else if (option == "--identity-ca-file") {
      if (value.empty()) return refused("The option --identity-ca-file needs a PEM file.");
      line.identityCaFile = value;
    } else if (option == "--database") {
      if (value.empty()) return refused("The option --database needs a connection string.");
      line.database = value;
    } else {
      return refused("There is no option " + option + ".");
    }
  }
  // An admin command given --database may have no folder: only client-values reads one, and says so.
  const bool mayGoWithoutFolder = line.mode == SyncdCommandLine::Mode::admin && line.database;
  // The environment is consulted only without --data-dir. When it names no folder either, admin
  // with --database goes on with an empty dataFolder, while serve is refused even with --database.
  if (line.dataFolder.empty()) {
    const std::optional<std::filesystem::path> folder = defaultSyncdDataFolder(environment);
    if (folder) {
      line.dataFolder = *folder;
    } else if (!mayGoWithoutFolder) {
      return refused(
          "The option --data-dir DIR is required here: neither XDG_DATA_HOME nor HOME names an "
          "absolute folder.");
    }
  }
  if (line.tlsCertificate.has_value() != line.tlsKey.has_value()) {
    return refused("The options --tls-cert and --tls-key go together.");
  }
  // Checked after the loop because options come in any order: --identity-issuer may stand before
  // --identity external.
  if (std::string refusal = identityRefusal(line); !refusal.empty()) return refused(std::move(refusal));
  return {std::move(line), ""};
}

std::string syncdUsage() {
  return "Usage:\n"
         "  carvelo-syncd serve [--data-dir DIR] [--database postgresql://...] [--listen HOST:PORT]\n"
         "                      [--tls-cert FILE --tls-key FILE] [--public-origin https://HOST[:PORT]]\n"
         "                      [--identity builtin | --identity external --identity-keys-url https://...\n"
         "                       --identity-issuer ISSUER --identity-audience PROJECT [--identity-ca-file FILE]]\n"
         "      runs the service, listening on every address (0.0.0.0:8443) unless told; devices reach it at\n"
         "      this machine's host name unless --public-origin names another (kept in DIR once given);\n"
         "      without --database, DIR keeps a private PostgreSQL cluster (DIR keeps which of the two holds\n"
         "      the records, never the connection string, so later starts give the same --database); its\n"
         "      first start makes the keys\n"
         "      and, until --tls-cert and --tls-key are given (their absolute paths kept in DIR, so later\n"
         "      starts need not repeat them), a self-signed certificate in DIR; with\n"
         "      --identity external the shop routes take the tokens of the identity service whose keys\n"
         "      (JWKS, or key id to PEM certificate) are at the URL, and the built-in identity is not served\n" +
         adminUsage() +
         "DIR is the service's data folder; serve and every admin command take $XDG_DATA_HOME/carvelo-syncd\n"
         "(~/.local/share/carvelo-syncd without XDG_DATA_HOME) unless --data-dir names another; serve alone\n"
         "sets a folder up, and an admin command refuses one it never did. An admin command reaches the\n"
         "store of the service in DIR: its private cluster, or, for a service started with --database, the\n"
         "server the same --database names, and then only client-values needs DIR.\n";
}

}  // namespace carvelo::service
