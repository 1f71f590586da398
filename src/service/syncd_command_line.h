#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::service {

// What `carvelo-syncd serve|admin ...` was asked to do.
struct SyncdCommandLine {
  enum class Mode { serve, admin };
  Mode mode = Mode::serve;
  // --data-dir, else defaultSyncdDataFolder(): serve and every admin command find the same folder.
  // Empty only for an admin command given --database where neither names a folder.
  std::filesystem::path dataFolder;
  // A PostgreSQL connection string or URI; without it the data folder keeps a private cluster.
  std::optional<std::string> database;
  // serve: where the listener binds, its certificate chain and key (PEM;
  // kept in the data folder once given, or else it keeps a self-signed
  // pair), and the origin devices reach the service at (kept in the data
  // folder once given). It
  // binds every address: the origin names this machine by its host name,
  // which the shop's desktops reach by the network and the machine itself
  // by a loopback address (127.0.1.1 on Debian).
  std::string listenHost = "0.0.0.0";
  std::uint16_t listenPort = 8443;
  std::optional<std::filesystem::path> tlsCertificate;
  std::optional<std::filesystem::path> tlsKey;
  std::optional<std::string> publicOrigin;
  // serve: who signs the identity tokens the shop routes accept: the
  // built-in identity, or an external one that publishes its keys at a URL
  // (its certificate checked against the system's store or the CA file).
  enum class Identity { builtin, external };
  Identity identity = Identity::builtin;
  std::string identityKeysUrl;
  std::string identityIssuer;
  std::string identityAudience;
  std::optional<std::filesystem::path> identityCaFile;
  // The administration command and its arguments.
  std::vector<std::string> adminArguments;
};

struct ParsedSyncdCommandLine {
  std::optional<SyncdCommandLine> commandLine;
  std::string refusal;     // an English sentence when commandLine is empty
  bool helpAsked = false;  // --help or -h anywhere: the usage, and nothing else
};

// An environment variable's value; nothing when it is not set.
using SyncdEnvironment = std::function<std::optional<std::string>(const char* name)>;
// This process's environment.
std::optional<std::string> processEnvironment(const char* name);

// The service's data folder unless --data-dir names one: carvelo-syncd in the
// XDG data home, $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; nothing when neither names an absolute folder.
std::optional<std::filesystem::path> defaultSyncdDataFolder(const SyncdEnvironment& environment);

// Reads the arguments after the program name. Options take their value as
// the next argument or after '='.
ParsedSyncdCommandLine parseSyncdCommandLine(const std::vector<std::string>& arguments,
                                             const SyncdEnvironment& environment = processEnvironment);

std::string syncdUsage();

}  // namespace carvelo::service
