#include "service/data_folder/data_folder.h"

#include "plain/durable_file.h"
#include "service/grants/grant_key.h"
#include "service/identity/builtin_identity.h"
#include "service/identity/pem.h"
#include "support/memory_identity_store.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>

namespace carvelo::testing {
namespace data_folder_test {

namespace fs = std::filesystem;
using service::DataFolder;

constexpr const char* kOrigin = "https://sync.carvelo.test:8443";

fs::perms modeOf(const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; }

std::string identityKeyOf(const DataFolder& folder) {
  service::BuiltinIdentity identity(service::BuiltinIdentityConfig{}, std::make_shared<service::MemoryIdentityStore>(),
                                    [] { return std::int64_t{0}; });
  folder.initIdentityKey(identity);
  return identity.signingKeyPem();
}

TEST(DataFolder, FirstStartMakesPrivateKeysThatLaterStartsReloadUnchanged) {
  const TemporaryFolder root;
  const DataFolder folder(root.path() / "data");
  const service::ServiceSettings settings = folder.settings(kOrigin);
  EXPECT_EQ(settings.projectId, "carvelo-prod");
  EXPECT_EQ(settings.grantKeyId, "carvelo-prod-1");
  EXPECT_EQ(settings.publicOrigin, kOrigin);
  EXPECT_EQ(settings.webApiKey.size(), 39u);
  const std::string grantKey = folder.grantKey().publicKeyText();
  const std::string identityKey = identityKeyOf(folder);
  EXPECT_EQ(grantKey.size(), 43u);

  for (const fs::path& file : {folder.settingsFile(), folder.grantKeyFile(), folder.identityKeyFile()}) {
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write) << file;
  }
  EXPECT_EQ(modeOf(folder.keysFolder()), fs::perms::owner_all);
  const auto grantFile = readWholeFile(folder.grantKeyFile());
  const auto identityFile = readWholeFile(folder.identityKeyFile());

  // A later start, in another process as far as the files go.
  const DataFolder again(root.path() / "data");
  const service::ServiceSettings kept = again.settings("https://other.carvelo.test");
  EXPECT_EQ(kept.webApiKey, settings.webApiKey);
  EXPECT_EQ(kept.publicOrigin, kOrigin) << "the default never replaces the kept origin";
  EXPECT_EQ(again.grantKey().publicKeyText(), grantKey);
  EXPECT_EQ(identityKeyOf(again), identityKey);
  EXPECT_EQ(readWholeFile(again.grantKeyFile()), grantFile);
  EXPECT_EQ(readWholeFile(again.identityKeyFile()), identityFile);

  // A given origin replaces the kept one; nothing else changes.
  const service::ServiceSettings moved = again.settings(kOrigin, "https://pharmacy.example.com/");
  EXPECT_EQ(moved.publicOrigin, "https://pharmacy.example.com");
  EXPECT_EQ(again.keptSettings()->publicOrigin, "https://pharmacy.example.com");
  EXPECT_EQ(again.keptSettings()->webApiKey, settings.webApiKey);
}

// Devices project exactly the shop's offline actions, so a start refuses a kept setting naming a type no device
// may take offline.
TEST(DataFolder, TheOfflineActionsKeptAreSomeOfTheTypesADeviceMayTakeOffline) {
  const TemporaryFolder root;
  const DataFolder folder(root.path() / "data");
  EXPECT_EQ(folder.settings(kOrigin).offlineActions, "expense.record,preferences.save,reminder.status");
  const std::string allowed = "; the offline actions may only be expense.record, preferences.save and reminder.status.";
  const struct {
    const char* kept;
    std::string refusal;  // "": taken
  } cases[] = {
      {"", ""},
      {"reminder.status", ""},
      {"preferences.save,expense.record", ""},
      {"expense.record,sale.confirm", " names sale.confirm" + allowed},
      {"stock.adjust,reminder.status,expense.reverse", " names stock.adjust, expense.reverse" + allowed},
      {"Expense.record", " names Expense.record" + allowed},
  };
  for (const auto& c : cases) {
    std::ofstream(folder.settingsFile()) << R"({"projectId":"carvelo-prod","webApiKey":"k","grantKeyId":"g",)"
                                         << R"("publicOrigin":"https://sync.carvelo.test:8443","offlineActions":")"
                                         << c.kept << R"("})";
    try {
      EXPECT_EQ(folder.settings(kOrigin).offlineActions, c.kept);
      EXPECT_EQ(c.refusal, "") << c.kept;
    } catch (const std::invalid_argument& refused) {
      EXPECT_EQ(refused.what(), "The setting offlineActions in " + folder.settingsFile().string() + c.refusal)
          << c.kept;
    }
  }
}

TEST(DataFolder, AKeyFileHoldingSomethingElseIsRefused) {
  const TemporaryFolder root;
  const DataFolder folder(root.path());
  folder.settings(kOrigin);
  std::ofstream(folder.grantKeyFile()) << service::privateKeyPem(service::generateRsaKey(2048).get());
  EXPECT_THROW(folder.grantKey(), std::runtime_error);
  std::ofstream(folder.settingsFile()) << "{\"projectId\":1}";
  EXPECT_THROW(folder.keptSettings(), std::runtime_error);
}

TEST(DataFolder, KeepsTheStoreLastGivenAndTakesAFolderWithoutOneForAPrivateCluster) {
  using service::StoreKind;
  const TemporaryFolder root;
  const DataFolder folder(root.path());
  EXPECT_EQ(folder.settings(kOrigin, std::nullopt, std::nullopt, StoreKind::externalServer).store,
            StoreKind::externalServer);
  EXPECT_EQ(folder.settings(kOrigin).store, StoreKind::externalServer) << "a start that names none keeps it";
  EXPECT_EQ(folder.settings(kOrigin, std::nullopt, std::nullopt, StoreKind::privateCluster).store,
            StoreKind::privateCluster);
  EXPECT_EQ(folder.keptSettings()->store, StoreKind::privateCluster);

  const auto keptWith = [&](const char* store) {
    std::string text = R"({"projectId":"p","webApiKey":"k","grantKeyId":"g","publicOrigin":")" + std::string(kOrigin) +
                       R"(","offlineActions":"expense.record")" + store + "}";
    std::ofstream(folder.settingsFile(), std::ios::trunc) << text;
    return folder.keptSettings();
  };
  EXPECT_EQ(keptWith("")->store, StoreKind::privateCluster);
  EXPECT_EQ(keptWith(R"(,"store":"externalServer")")->store, StoreKind::externalServer);
  EXPECT_THROW(keptWith(R"(,"store":"postgresql://owner:secret@db.example/carvelo")"), std::runtime_error);
}

TEST(DataFolder, WithoutACertificateASelfSignedOneIsMadeOnceWithAWarning) {
  const TemporaryFolder root;
  const DataFolder folder(root.path());
  std::vector<std::string> log;
  const auto collect = [&](std::string_view line) { log.emplace_back(line); };
  const service::TlsFiles made = folder.tlsFiles(folder.settings(kOrigin), collect);
  EXPECT_TRUE(made.selfSigned);
  EXPECT_EQ(made.certificateChain, folder.selfSignedCertificateFile());
  EXPECT_EQ(made.privateKey, folder.selfSignedKeyFile());
  EXPECT_EQ(modeOf(made.privateKey), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("devices will refuse it until a trusted certificate is configured"), std::string::npos);
  EXPECT_EQ(log[0].find("PRIVATE KEY"), std::string::npos);

  const std::string certificatePem = *readWholeFile(made.certificateChain);
  BioPtr bio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
  X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(certificate);
  const EvpPkeyPtr key = service::readPrivateKeyPem(*readWholeFile(made.privateKey));
  ASSERT_TRUE(key);
  EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
  for (const char* name : {"sync.carvelo.test", "localhost"}) {
    EXPECT_EQ(X509_check_host(certificate.get(), name, 0, 0, nullptr), 1) << name;
  }
  EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.1", 0), 1);

  // A later start keeps the pair; a given pair is used as it is, without a warning.
  log.clear();
  folder.tlsFiles(folder.settings(kOrigin), collect);
  EXPECT_EQ(*readWholeFile(made.certificateChain), certificatePem);
  std::ofstream(root.path() / "chain.pem") << "chain";
  std::ofstream(root.path() / "key.pem") << "key";
  fs::permissions(root.path() / "key.pem", fs::perms::owner_read | fs::perms::owner_write);
  const service::TlsPaths pair{root.path() / "chain.pem", root.path() / "key.pem"};
  const service::TlsFiles given = folder.tlsFiles(folder.settings(kOrigin, std::nullopt, pair), collect);
  EXPECT_FALSE(given.selfSigned);
  EXPECT_EQ(given.certificateChain, pair.certificateChain);
  EXPECT_EQ(given.privateKey, pair.privateKey);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].find("warning"), std::string::npos) << log[1];
}

// The working folder of a test, and back at its end.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(before_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path before_;
};

TEST(DataFolder, AGivenCertificateAndKeyAreKeptByAbsolutePathUntilOthersAreGiven) {
  const TemporaryFolder root;
  const fs::path folderPath = root.path() / "data";
  const fs::path settingsFile = folderPath / "service.json";
  for (const char* name : {"chain.pem", "key.pem", "other-chain.pem", "other-key.pem"}) {
    std::ofstream(root.path() / name) << "PEM of " << name;
  }
  std::ofstream(root.path() / "empty.pem").close();
  const WorkingFolder inRoot(root.path());
  const auto at = [&](const char* name) { return (root.path() / name).string(); };
  struct Start {
    std::optional<service::TlsPaths> given;
    std::optional<service::TlsPaths> kept;  // after the start
    std::string refusal;                    // "": taken
  };
  const service::TlsPaths first{at("chain.pem"), at("key.pem")};
  const service::TlsPaths other{at("other-chain.pem"), at("other-key.pem")};
  const std::vector<Start> starts = {
      {std::nullopt, std::nullopt, ""},
      {first, first, ""},
      {std::nullopt, first, ""},
      {service::TlsPaths{"other-chain.pem", "./other-key.pem"},
       service::TlsPaths{at("other-chain.pem"), root.path() / "./other-key.pem"}, ""},
      {other, other, ""},
      {service::TlsPaths{"missing.pem", at("key.pem")}, other,
       "The TLS certificate " + at("missing.pem") + " cannot be read (No such file or directory)."},
      {service::TlsPaths{at("chain.pem"), root.path()}, other,
       "The TLS key " + root.path().string() + " cannot be read (Is a directory)."},
      {service::TlsPaths{at("empty.pem"), at("key.pem")}, other,
       "The TLS certificate " + at("empty.pem") + " cannot be read (it is empty)."},
      {first, first, ""},
  };
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const Start& start = starts[i];
    const DataFolder folder(folderPath);  // each start in a process of its own, as far as the files go
    try {
      const service::ServiceSettings settings = folder.settings(kOrigin, std::nullopt, start.given);
      EXPECT_EQ(start.refusal, "") << i;
      EXPECT_EQ(settings.tls, start.kept) << i;
      const service::TlsFiles files = folder.tlsFiles(settings, {});
      EXPECT_EQ(files.selfSigned, !start.kept) << i;
      if (start.kept) {
        EXPECT_EQ(files.certificateChain, start.kept->certificateChain) << i;
      }
    } catch (const std::invalid_argument& refused) {
      EXPECT_EQ(refused.what(), start.refusal) << i;
    }
    EXPECT_EQ(folder.keptSettings()->tls, start.kept) << i << ": a refused pair is not kept";
    EXPECT_EQ(folder.keptSettings()->publicOrigin, kOrigin) << i;
  }

  // A kept file that went away is refused by the start that does not give it again.
  fs::remove(root.path() / "key.pem");
  const DataFolder folder(folderPath);
  try {
    folder.tlsFiles(folder.settings(kOrigin), {});
    ADD_FAILURE() << "a kept key that went away was taken";
  } catch (const std::invalid_argument& refused) {
    EXPECT_EQ(std::string(refused.what()),
              "The TLS key " + at("key.pem") + ", kept in " + settingsFile.string() +
                  " since it was given, cannot be read (No such file or directory); give the service its "
                  "certificate and key again with --tls-cert and --tls-key.");
  }
  EXPECT_FALSE(folder.tlsFiles(folder.settings(kOrigin, std::nullopt, other), {}).selfSigned);

  // What the settings file keeps is read back as it was written.
  const auto keptOf = [&](const std::string& members) {
    std::ofstream(settingsFile) << R"({"projectId":"carvelo-prod","webApiKey":"k","grantKeyId":"carvelo-prod-1",)"
                                << R"("publicOrigin":"https://sync.carvelo.test:8443","offlineActions":"")" << members
                                << "}";
    return folder.keptSettings();
  };
  EXPECT_EQ(keptOf(R"(,"tlsCertificate":"/etc/ssl/shop.pem","tlsKey":"/etc/ssl/shop.key")")->tls,
            (service::TlsPaths{"/etc/ssl/shop.pem", "/etc/ssl/shop.key"}));
  EXPECT_EQ(keptOf("")->tls, std::nullopt);
  EXPECT_THROW(keptOf(R"(,"tlsCertificate":"/etc/ssl/shop.pem")"), std::runtime_error);
  EXPECT_THROW(keptOf(R"(,"tlsCertificate":"shop.pem","tlsKey":"/etc/ssl/shop.key")"), std::runtime_error);
}

TEST(DataFolder, AGivenKeyOthersCanReadIsUsedWithAWarning) {
  const TemporaryFolder root;
  const DataFolder folder(root.path() / "data");
  const fs::path key = root.path() / "key.pem";
  std::ofstream(key) << "not read here";
  std::ofstream(root.path() / "chain.pem") << "nor here";
  struct Case {
    fs::perms mode;
    bool warned;
  };
  const Case cases[] = {
      {fs::perms::owner_read | fs::perms::owner_write, false},
      {fs::perms::owner_read, false},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, true},
      {fs::perms::owner_read | fs::perms::others_read, true},
  };
  for (const Case& c : cases) {
    fs::permissions(key, c.mode);
    std::vector<std::string> log;
    const service::TlsFiles given =
        folder.tlsFiles(folder.settings(kOrigin, std::nullopt, service::TlsPaths{root.path() / "chain.pem", key}),
                        [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(given.privateKey, key);
    ASSERT_EQ(log.size(), c.warned ? 2u : 1u) << static_cast<int>(c.mode);
    EXPECT_EQ(log[0], "the service serves the TLS certificate " + (root.path() / "chain.pem").string() +
                          " with the key " + key.string() + ", kept in " + folder.settingsFile().string() +
                          "; --tls-cert and --tls-key give it others.");
    if (c.warned) {
      EXPECT_EQ(log[1], "warning: the TLS key " + key.string() +
                            " can be read or changed by other users of this computer; make it this user's alone "
                            "(chmod 600).");
    }
  }
}

TEST(DataFolder, PublicOriginsAreHttpsHostsWithAnOptionalPort) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://sync.example.com", "https://sync.example.com"},
      {"https://sync.example.com:8443/", "https://sync.example.com:8443"},
      {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443"},
      {"http://sync.example.com", nullptr},
      {"https://", nullptr},
      {"https://:8443", nullptr},
      {"https://user@sync.example.com", nullptr},
      {"https://sync.example.com/v1", nullptr},
      {"https://sync.example.com?x=1", nullptr},
      {"https://sync.example.com#top", nullptr},
  };
  for (const Case& c : cases) {
    const auto origin = service::normalizedPublicOrigin(c.url);
    EXPECT_EQ(origin.value_or("(refused)"), c.origin ? c.origin : "(refused)") << c.url;
  }
  EXPECT_EQ(service::originAuthority("https://sync.example.com:8443"), "sync.example.com:8443");
  EXPECT_EQ(service::originHost("https://sync.example.com:8443"), "sync.example.com");
  EXPECT_EQ(service::originHost("https://[2001:db8::1]:8443"), "2001:db8::1");
}

}  // namespace data_folder_test
}  // namespace carvelo::testing
