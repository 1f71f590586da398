#pragma once

#include "core/support/openssl_handles.h"
#include "service/grants/grant_key.h"
#include "service/identity/builtin_identity.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvelo::service {

// A certificate chain and its private key, PEM files.
struct TlsPaths {
  std::filesystem::path certificateChain;
  std::filesystem::path privateKey;
  bool operator==(const TlsPaths&) const = default;
};

// Where a service keeps its records: the private cluster of its data folder,
// or a PostgreSQL server named by --database.
enum class StoreKind { privateCluster, externalServer };

// What a data folder keeps about its deployment: made at first start, read
// unchanged on later ones but for what a start is given anew. Devices are
// built with these values, but for the TLS files.
struct ServiceSettings {
  std::string projectId;       // the identity project: the tokens' audience
  std::string webApiKey;       // the public key every identity request carries
  std::string grantKeyId;      // the kid of the grant key
  std::string publicOrigin;    // "https://host[:port]": where devices reach the service
  std::string offlineActions;  // the shop's offline actions, comma-separated: some of wire::kOfflineCommandTypes
  // The certificate chain and key the service was last given, by absolute
  // path; nothing until a pair is given, the data folder's self-signed pair
  // serving meanwhile.
  std::optional<TlsPaths> tls;
  // Never the connection string itself, which may hold a password. A folder
  // set up before this was kept has a private cluster.
  StoreKind store = StoreKind::privateCluster;
};

inline constexpr const char* kDefaultProjectId = "carvelo-prod";

// The command types of the kept offline actions, "a,b,c" as a list; empty items are no command.
std::vector<std::string> offlineActionsOf(const ServiceSettings& settings);

// The origin in the form "https://host[:port]" (no trailing slash), or
// nothing unless it is an https URL with a host and without user
// information, path, query or fragment.
std::optional<std::string> normalizedPublicOrigin(std::string_view url);

// "host[:port]" of a normalized origin: the host devices send identity
// requests to, and the issuer host of the identity's tokens.
std::string originAuthority(const std::string& origin);
// The host name alone (no port, no brackets).
std::string originHost(const std::string& origin);

// Why production desktops refuse a build for this origin, naming the option
// that sets another; "" when they take it.
std::string refusedOriginWarning(const std::string& origin);

// The built-in identity's settings for this deployment.
BuiltinIdentityConfig identityConfigOf(const ServiceSettings& settings);

// The TLS files the listener loads.
struct TlsFiles {
  std::filesystem::path certificateChain;
  std::filesystem::path privateKey;
  bool selfSigned = false;
};

// One line for the service's log; never a key.
using DataFolderLog = std::function<void(std::string_view line)>;

// The service's files inside its data folder, beside the private cluster:
//
//   DIR/service.json               the settings, with the paths of a given certificate and key
//   DIR/keys/grant-key.pem         Ed25519, signs offline grants
//   DIR/keys/identity-key.pem      RSA, signs the built-in identity's tokens
//   DIR/keys/tls-certificate.pem   self-signed, only when no certificate is given
//   DIR/keys/tls-key.pem
//
// Each file is made once, atomically, the private keys readable by the
// owner only; of two processes making one at once, the first one's stays.
// Throws std::runtime_error (std::system_error for the file system) for a
// file that cannot be made or holds something else.
class DataFolder {
 public:
  explicit DataFolder(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path settingsFile() const { return root_ / "service.json"; }
  std::filesystem::path keysFolder() const { return root_ / "keys"; }
  std::filesystem::path grantKeyFile() const { return keysFolder() / "grant-key.pem"; }
  std::filesystem::path identityKeyFile() const { return keysFolder() / "identity-key.pem"; }
  std::filesystem::path selfSignedCertificateFile() const { return keysFolder() / "tls-certificate.pem"; }
  std::filesystem::path selfSignedKeyFile() const { return keysFolder() / "tls-key.pem"; }

  // The kept settings, made at first call (the public origin from
  // `defaultOrigin`). A given `publicOrigin` replaces the kept one, a given
  // `store` the kept kind, and a given `tls` pair the kept pair: kept by
  // absolute path (as the service's working folder made it), once both
  // files can be read; throws std::invalid_argument, keeping nothing, when
  // one cannot.
  ServiceSettings settings(std::string_view defaultOrigin,
                           const std::optional<std::string>& publicOrigin = std::nullopt,
                           const std::optional<TlsPaths>& tls = std::nullopt,
                           std::optional<StoreKind> store = std::nullopt) const;
  // The kept settings; nothing before the first start.
  std::optional<ServiceSettings> keptSettings() const;
  // Whether a service was set up here: serve's first start keeps the
  // settings, and nothing else makes them. Makes nothing.
  bool wasSetUp() const;

  // The key offline grants are signed with.
  GrantKey grantKey(std::string kid = std::string(kDefaultGrantKeyId)) const;
  // Hands the identity its kept signing key, or makes one and keeps it.
  void initIdentityKey(BuiltinIdentity& identity) const;
  // The settings' kept certificate and key, named on `log`, or else a
  // self-signed pair for the public origin's host, made at first need, with
  // a warning on `log`. Throws std::invalid_argument when a kept file cannot
  // be read any more.
  TlsFiles tlsFiles(const ServiceSettings& settings, const DataFolderLog& log) const;

 private:
  void makeFolders() const;

  std::filesystem::path root_;
};

}  // namespace carvelo::service
