/*
 * Keeps what the service needs again at its next start: the settings as JSON, the grant and
 * identity keys, and a self-signed certificate when no other was given. Settings and keys are made
 * on first use and read back later, and when two processes start together, one creates the file
 * and the other adopts it. settings() merges the options given now into the kept ones, and
 * identityConfigOf and tlsFiles work from the result. Kept settings or a grant key that cannot be
 * used are refused with an error that names the file, not replaced.
 */
#include "service/data_folder/data_folder.h"

#include "core/support/base64url.h"
#include "core/support/production_hosts.h"
#include "ledger_wire/offline_actions.h"
#include "plain/durable_file.h"
#include "service/data_folder/self_signed_certificate.h"
#include "service/identity/crypto_digest.h"
#include "service/identity/pem.h"

#include "core/support/json.h"
#include "core/support/json_members.h"

#include <QString>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace carvelo::service {
namespace {

namespace fs = std::filesystem;

// 29 bytes are 232 bits; at 6 bits a character that is 38.7, so 39 characters without padding.
constexpr std::size_t kWebApiKeyBytes = 29;  // 39 base64url characters, the length devices are built with

// Throws std::runtime_error, the type settingsOf passes on unwrapped, so a reason given here
// reaches the caller as written.
[[noreturn]] void refuse(const fs::path& file, const std::string& why) {
  throw std::runtime_error("The file " + file.string() + " " + why + ".");
}

// The file's content, made by `make` when it does not exist yet.
template <typename Make>
std::string madeOnce(const fs::path& file, Make&& make) {
  // Read, then create only if still absent, then read again: whichever process creates the file,
  // both return the same content. The last refusal is reached only when the file was there for the
  // create and gone for the read.
  if (std::optional<std::string> kept = readWholeFile(file)) return *kept;
  std::string made = make();
  if (createFileDurably(file, made)) return made;
  if (std::optional<std::string> kept = readWholeFile(file)) return *kept;  // another process was first
  refuse(file, "vanished while it was made");
}

// A shop's offline actions are some of the types a device may take offline and project itself; devices project
// exactly those, so a kept setting naming another type would have the service and the devices decide it apart.
void refuseOtherOfflineActions(const fs::path& file, const ServiceSettings& settings) {
  // The wrong types are gathered before anything is thrown, so one error names them all.
  std::string others;
  for (const std::string& type : offlineActionsOf(settings)) {
    if (!wire::mayTakeOffline(std::string_view(type))) others += (others.empty() ? "" : ", ") + type;
  }
  if (others.empty()) return;
  std::string allowed;
  for (std::size_t i = 0; i < wire::kOfflineCommandTypes.size(); ++i) {
    // Joins the types as prose: of three, the second is preceded by ", " and the third, where i +
    // 1 is 3, by " and ", which gives "a, b and c".
    if (i > 0) allowed += i + 1 == wire::kOfflineCommandTypes.size() ? " and " : ", ";
    allowed += wire::kOfflineCommandTypes[i];
  }
  throw std::invalid_argument("The setting offlineActions in " + file.string() + " names " + others +
                              "; the offline actions may only be " + allowed + ".");
}

// The members of the kept TLS pair, present only once a pair was given.
constexpr const char* kTlsCertificateMember = "tlsCertificate";
constexpr const char* kTlsKeyMember = "tlsKey";

// The kind of store, by its kept name.
constexpr const char* kStoreMember = "store";
// Read in both directions: settingsJson finds the name for a kind, settingsOf the kind for a name.
// A kind without a row here would be written without its member, and its name would be refused on
// reading.
constexpr std::pair<StoreKind, const char*> kStoreNames[] = {{StoreKind::privateCluster, "privateCluster"},
                                                             {StoreKind::externalServer, "externalServer"}};

Json settingsJson(const ServiceSettings& settings) {
  Json json =
      jsonObject("projectId", settings.projectId, "webApiKey", settings.webApiKey, "grantKeyId", settings.grantKeyId,
                 "publicOrigin", settings.publicOrigin, "offlineActions", settings.offlineActions);
  for (const auto& [kind, name] : kStoreNames) {
    if (kind == settings.store) json[kStoreMember] = name;
  }
  // Both members are written or neither, as settingsOf refuses a file that has only one.
  if (settings.tls) {
    json[kTlsCertificateMember] = settings.tls->certificateChain.string();
    json[kTlsKeyMember] = settings.tls->privateKey.string();
  }
  return json;
}

ServiceSettings settingsOf(const fs::path& file, const std::string& text) {
  try {
    const Json json = parseJson(text);
    ServiceSettings settings{json.at("projectId").get<std::string>(), json.at("webApiKey").get<std::string>(),
                             json.at("grantKeyId").get<std::string>(), json.at("publicOrigin").get<std::string>(),
                             json.at("offlineActions").get<std::string>()};
    if (!normalizedPublicOrigin(settings.publicOrigin)) refuse(file, "holds no https origin");
    // A file without this member is accepted and leaves the store as ServiceSettings initializes
    // it.
    if (json.contains(kStoreMember)) {
      const std::string kept = json.at(kStoreMember).get<std::string>();
      const auto* named = std::find_if(std::begin(kStoreNames), std::end(kStoreNames),
                                       [&kept](const auto& store) { return kept == store.second; });
      if (named == std::end(kStoreNames))
        refuse(file, "names a store that is neither privateCluster nor externalServer");
      settings.store = named->first;
    }
    const bool keepsCertificate = json.contains(kTlsCertificateMember);
    // The two differ exactly when one member is there and the other is not.
    if (keepsCertificate != json.contains(kTlsKeyMember)) {
      refuse(file, "keeps a TLS certificate without its key, or a key without its certificate");
    }
    if (keepsCertificate) {
      settings.tls =
          TlsPaths{json.at(kTlsCertificateMember).get<std::string>(), json.at(kTlsKeyMember).get<std::string>()};
      if (!settings.tls->certificateChain.is_absolute() || !settings.tls->privateKey.is_absolute()) {
        refuse(file, "keeps a TLS file by a relative path");
      }
    }
    return settings;
  } catch (const std::runtime_error&) {
    // What refuse() threw already names the file. Other exceptions, such as the one for a missing
    // member, get the file's name below.
    throw;
  } catch (const std::exception& error) {
    refuse(file, std::string("is not the service's settings: ") + error.what());
  }
}

// Why the file cannot be read, as the system says it; "" when it can.
std::string whyUnreadable(const fs::path& file) {
  // Actually opening and reading the file answers for the user the service runs as, which
  // permission bits alone would not.
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::strerror(errno);
  char first = 0;
  const ssize_t count = ::read(descriptor, &first, 1);  // a folder opens, but does not read
  // Saved before close(), which may set errno itself.
  const int error = errno;
  ::close(descriptor);
  if (count < 0) return std::strerror(error);
  return count == 0 ? "it is empty" : "";
}

// "The TLS certificate FILE<where> cannot be read (why)", or the same of the key, or "" when both files read.
std::string unreadablePair(const TlsPaths& tls, const std::string& where) {
  // The certificate is tried first, so when neither file can be read the message names only the
  // certificate.
  for (const auto& [what, file] : {std::pair{"certificate", &tls.certificateChain}, {"key", &tls.privateKey}}) {
    if (const std::string why = whyUnreadable(*file); !why.empty()) {
      return std::string("The TLS ") + what + " " + file->string() + where + " cannot be read (" + why + ")";
    }
  }
  return "";
}

// Colon and brackets are allowed for a port and for an IPv6 address such as [::1]:8443.
bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == ':' || c == '[' || c == ']';
}

}  // namespace

std::vector<std::string> offlineActionsOf(const ServiceSettings& settings) {
  const std::string& text = settings.offlineActions;
  std::vector<std::string> items;
  std::size_t start = 0;
  // For "a,,b" the comma at 1 yields "a", the one at 2 yields nothing, and the missing third
  // counts as the text's end, 4, which yields "b"; start is then 5 and the loop ends. Empty items
  // are dropped, but spaces are not trimmed.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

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

// Expects an origin with a scheme, as normalizedPublicOrigin returns it; the 3 skips "://".
std::string originAuthority(const std::string& origin) { return origin.substr(origin.find("://") + 3); }

std::string originHost(const std::string& origin) {
  const std::string authority = originAuthority(origin);
  // An IPv6 host loses its brackets: in "[::1]:8443" the closing one is at 4, so 3 characters from
  // 1 are taken, "::1". Cutting at the first colon, as for names below, would break such an
  // address.
  if (!authority.empty() && authority.front() == '[') return authority.substr(1, authority.find(']') - 1);
  return authority.substr(0, authority.find(':'));
}

// Gives the warning's text, or "" when none is due, and leaves it to the caller to say it.
// StrictMode keeps QUrl from mending a malformed origin.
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
  // Can be repeated at will: existing folders are left in place, and their permissions are set
  // back to the owner's alone on each call.
  fs::create_directories(keysFolder());
  fs::permissions(root_, fs::perms::owner_all);
  fs::permissions(keysFolder(), fs::perms::owner_all);
}

std::optional<ServiceSettings> DataFolder::keptSettings() const {
  const std::optional<std::string> text = readWholeFile(settingsFile());
  // Only an absent file means no settings; one with unusable content throws from settingsOf.
  if (!text) return std::nullopt;
  return settingsOf(settingsFile(), *text);
}

bool DataFolder::wasSetUp() const { return fs::exists(settingsFile()); }

ServiceSettings DataFolder::settings(std::string_view defaultOrigin, const std::optional<std::string>& publicOrigin,
                                     const std::optional<TlsPaths>& tls, std::optional<StoreKind> store) const {
  // Kept by absolute path: a later start may run in another working folder (systemd's is /).
  const std::optional<TlsPaths> given =
      tls ? std::optional(TlsPaths{fs::absolute(tls->certificateChain), fs::absolute(tls->privateKey)}) : std::nullopt;
  // Tried before anything is created or written, so a mistyped path is not kept for later starts
  // to fail on.
  if (const std::string unreadable = given ? unreadablePair(*given, "") : ""; !unreadable.empty()) {
    throw std::invalid_argument(unreadable + ".");
  }
  makeFolders();
  // The default is checked as well when no origin was given, even if the kept settings turn out to
  // hold another.
  const std::optional<std::string> origin = normalizedPublicOrigin(publicOrigin ? *publicOrigin : defaultOrigin);
  if (!origin) {
    throw std::invalid_argument("The public origin \"" + std::string(publicOrigin ? *publicOrigin : defaultOrigin) +
                                "\" is not an https origin such as https://sync.example.com:8443.");
  }
  // Kept and freshly made text both go through settingsOf, so new settings pass the same checks as
  // old ones.
  ServiceSettings settings =
      settingsOf(settingsFile(), madeOnce(settingsFile(), [&] {
                   // Runs only when no settings are kept, so the random web API key stays the same
                   // on later starts.
                   ServiceSettings made{kDefaultProjectId, base64urlEncode(randomBytes(kWebApiKeyBytes)),
                                        std::string(kDefaultGrantKeyId), *origin, wire::offlineCommandTypesText()};
                   made.store = store.value_or(StoreKind::privateCluster);
                   return settingsJson(made).dump(2) + "\n";
                 }));
  // Comes before the changes are saved: a file naming a refused action is left as it is.
  refuseOtherOfflineActions(settingsFile(), settings);
  // Only an origin given explicitly replaces the kept one. If the first start kept default A, a
  // later start with default B and no publicOrigin still returns A.
  const bool moved = publicOrigin && settings.publicOrigin != *origin;
  const bool newTls = given && settings.tls != given;
  const bool newStore = store && settings.store != *store;
  if (moved) settings.publicOrigin = *origin;
  if (newTls) settings.tls = given;
  if (newStore) settings.store = *store;
  // One write covers all the changes, and a start that changes nothing leaves the file alone.
  if (moved || newTls || newStore) writeFileDurably(settingsFile(), settingsJson(settings).dump(2) + "\n");
  return settings;
}

GrantKey DataFolder::grantKey(std::string kid) const {
  makeFolders();
  // The key is parsed from the returned text even when it was made just now, so a process that
  // lost the race to create the file uses the winner's key.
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
  // The identity makes its key itself, so there is a PEM to store only after init(); the file is
  // created second, and only if still absent.
  identity.init();
  if (!createFileDurably(identityKeyFile(), identity.signingKeyPem())) {
    identity.init(*readWholeFile(identityKeyFile()));  // another process was first: its key signs
  }
}

TlsFiles DataFolder::tlsFiles(const ServiceSettings& settings, const DataFolderLog& log) const {
  if (settings.tls) {
    const TlsPaths& kept = *settings.tls;
    const std::string where = ", kept in " + settingsFile().string() + " since it was given,";
    // Read at each start, because files outside this folder may have been moved or removed since
    // they were given.
    if (const std::string unreadable = unreadablePair(kept, where); !unreadable.empty()) {
      throw std::invalid_argument(unreadable +
                                  "; give the service its certificate and key again with --tls-cert and --tls-key.");
    }
    if (log) {
      log("the service serves the TLS certificate " + kept.certificateChain.string() + " with the key " +
          kept.privateKey.string() + ", kept in " + settingsFile().string() +
          "; --tls-cert and --tls-key give it others.");
    }
    // As ssh does with its keys: a private key others can read is said, not refused.
    std::error_code unreadable;
    // With the error code a failed status does not throw; it only leaves the warning out. Of the
    // mode, just the group's and others' bits count: 0640 leaves 040 and warns, 0600 leaves
    // nothing.
    const fs::perms mode = fs::status(kept.privateKey, unreadable).permissions();
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    if (log && !unreadable && (mode & others) != fs::perms::none) {
      log("warning: the TLS key " + kept.privateKey.string() +
          " can be read or changed by other users of this computer; make it this user's alone (chmod 600).");
    }
    // The last value is false for a given pair and true for the self-signed one.
    return {kept.certificateChain, kept.privateKey, false};
  }
  makeFolders();
  // If either file is missing both are made anew, since a certificate works only with the key it
  // was made for.
  if (!fs::exists(selfSignedCertificateFile()) || !fs::exists(selfSignedKeyFile())) {
    const CertificateAndKey made = makeSelfSignedCertificate(originHost(settings.publicOrigin));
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
