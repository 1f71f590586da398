#include "service/data_folder/data_folder.h"

#include "core/support/base64url.h"
#include "core/support/production_hosts.h"
#include "plain/durable_file.h"
#include "service/data_folder/self_signed_certificate.h"
#include "service/identity/crypto_digest.h"
#include "service/identity/pem.h"

#include "core/support/json.h"
#include "core/support/json_members.h"

#include <QString>
#include <QUrl>

#include <stdexcept>

namespace carvelo::service {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWebApiKeyBytes = 29;  // 39 base64url characters, the length devices are built with

[[noreturn]] void refuse(const fs::path& file, const std::string& why) {
  throw std::runtime_error("The file " + file.string() + " " + why + ".");
}

// The file's content, made by `make` when it does not exist yet.
template <typename Make>
std::string madeOnce(const fs::path& file, Make&& make) {
  if (std::optional<std::string> kept = readWholeFile(file)) return *kept;
  std::string made = make();
  if (createFileDurably(file, made)) return made;
  if (std::optional<std::string> kept = readWholeFile(file)) return *kept;  // another process was first
  refuse(file, "vanished while it was made");
}

Json settingsJson(const ServiceSettings& settings) {
  return jsonObject("projectId", settings.projectId, "webApiKey", settings.webApiKey, "grantKeyId", settings.grantKeyId,
                    "publicOrigin", settings.publicOrigin, "offlineActions", settings.offlineActions);
}

ServiceSettings settingsOf(const fs::path& file, const std::string& text) {
  try {
    const Json json = parseJson(text);
    ServiceSettings settings{json.at("projectId").get<std::string>(), json.at("webApiKey").get<std::string>(),
                             json.at("grantKeyId").get<std::string>(), json.at("publicOrigin").get<std::string>(),
                             json.at("offlineActions").get<std::string>()};
    if (!normalizedPublicOrigin(settings.publicOrigin)) refuse(file, "holds no https origin");
    return settings;
  } catch (const std::runtime_error&) {
    throw;
  } catch (const std::exception& error) {
    refuse(file, std::string("is not the service's settings: ") + error.what());
  }
}

bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == ':' || c == '[' || c == ']';
}

}  // namespace

std::optional<std::string> normalizedPublicOrigin(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view authority = url.substr(kScheme.size());
  if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  if (authority.empty() || authority.front() == ':') return std::nullopt;
  for (const char c : authority) {
    if (!isHostCharacter(c)) return std::nullopt;  // also refuses '@', '/', '?' and '#'
  }
  return std::string(kScheme) + std::string(authority);
}

std::string originAuthority(const std::string& origin) { return origin.substr(origin.find("://") + 3); }

std::string originHost(const std::string& origin) {
  const std::string authority = originAuthority(origin);
  if (!authority.empty() && authority.front() == '[') return authority.substr(1, authority.find(']') - 1);
  return authority.substr(0, authority.find(':'));
}

std::string refusedOriginWarning(const std::string& origin) {
  if (!hasRefusedProductionHost(QUrl(QString::fromStdString(origin), QUrl::StrictMode))) return "";
  return "Desktops built for this service will not start: a production desktop refuses the host of its public "
         "origin " +
         origin +
         ", a loopback or emulator address. Start the service once with --public-origin https://HOST:PORT, HOST "
         "the name or address the shop's desktops reach this machine by.";
}

BuiltinIdentityConfig identityConfigOf(const ServiceSettings& settings) {
  BuiltinIdentityConfig config;
  config.projectId = settings.projectId;
  config.issuerHost = originAuthority(settings.publicOrigin);
  config.webApiKey = settings.webApiKey;
  return config;
}

DataFolder::DataFolder(fs::path root) : root_(std::move(root)) {}

void DataFolder::makeFolders() const {
  fs::create_directories(keysFolder());
  fs::permissions(root_, fs::perms::owner_all);
  fs::permissions(keysFolder(), fs::perms::owner_all);
}

std::optional<ServiceSettings> DataFolder::keptSettings() const {
  const std::optional<std::string> text = readWholeFile(settingsFile());
  if (!text) return std::nullopt;
  return settingsOf(settingsFile(), *text);
}

ServiceSettings DataFolder::settings(std::string_view defaultOrigin,
                                     const std::optional<std::string>& publicOrigin) const {
  makeFolders();
  const std::optional<std::string> origin = normalizedPublicOrigin(publicOrigin ? *publicOrigin : defaultOrigin);
  if (!origin) {
    throw std::invalid_argument("The public origin \"" + std::string(publicOrigin ? *publicOrigin : defaultOrigin) +
                                "\" is not an https origin such as https://sync.example.com:8443.");
  }
  ServiceSettings settings =
      settingsOf(settingsFile(), madeOnce(settingsFile(), [&] {
                   const ServiceSettings made{kDefaultProjectId, base64urlEncode(randomBytes(kWebApiKeyBytes)),
                                              std::string(kDefaultGrantKeyId), *origin, kDefaultOfflineActions};
                   return settingsJson(made).dump(2) + "\n";
                 }));
  if (publicOrigin && settings.publicOrigin != *origin) {
    settings.publicOrigin = *origin;
    writeFileDurably(settingsFile(), settingsJson(settings).dump(2) + "\n");
  }
  return settings;
}

GrantKey DataFolder::grantKey(std::string kid) const {
  makeFolders();
  const std::string pem = madeOnce(grantKeyFile(), [] { return GrantKey::generate().privateKeyPem(); });
  std::optional<GrantKey> key = GrantKey::fromPrivateKeyPem(pem, std::move(kid));
  if (!key) refuse(grantKeyFile(), "holds no Ed25519 private key");
  return std::move(*key);
}

void DataFolder::initIdentityKey(BuiltinIdentity& identity) const {
  makeFolders();
  if (const std::optional<std::string> kept = readWholeFile(identityKeyFile())) {
    identity.init(*kept);
    return;
  }
  identity.init();
  if (!createFileDurably(identityKeyFile(), identity.signingKeyPem())) {
    identity.init(*readWholeFile(identityKeyFile()));  // another process was first: its key signs
  }
}

TlsFiles DataFolder::tlsFiles(const std::optional<fs::path>& certificateChain,
                              const std::optional<fs::path>& privateKey, const std::string& hostName,
                              const DataFolderLog& log) const {
  if (certificateChain && privateKey) {
    // As ssh does with its keys: a private key others can read is said, not refused.
    std::error_code unreadable;
    const fs::perms mode = fs::status(*privateKey, unreadable).permissions();
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    if (log && !unreadable && (mode & others) != fs::perms::none) {
      log("warning: the TLS key " + privateKey->string() +
          " can be read or changed by other users of this computer; make it this user's alone (chmod 600).");
    }
    return {*certificateChain, *privateKey, false};
  }
  if (certificateChain || privateKey) {
    throw std::invalid_argument("A TLS certificate and its key are given together, or neither is.");
  }
  makeFolders();
  if (!fs::exists(selfSignedCertificateFile()) || !fs::exists(selfSignedKeyFile())) {
    const CertificateAndKey made = makeSelfSignedCertificate(hostName);
    // The key first: a certificate on disk always has its key beside it.
    writeFileDurably(selfSignedKeyFile(), made.privateKeyPem);
    writeFileDurably(selfSignedCertificateFile(), made.certificatePem,
                     {.permissions = kOwnerReadWrite | fs::perms::group_read | fs::perms::others_read});
  }
  if (log) {
    log("warning: no TLS certificate was given, so the service uses the self-signed certificate " +
        selfSignedCertificateFile().string() +
        "; devices will refuse it until a trusted certificate is configured with --tls-cert and --tls-key.");
  }
  return {selfSignedCertificateFile(), selfSignedKeyFile(), true};
}

}  // namespace carvelo::service
