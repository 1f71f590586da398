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

TEST(DataFolder, AKeyFileHoldingSomethingElseIsRefused) {
  const TemporaryFolder root;
  const DataFolder folder(root.path());
  folder.settings(kOrigin);
  std::ofstream(folder.grantKeyFile()) << service::privateKeyPem(service::generateRsaKey(2048).get());
  EXPECT_THROW(folder.grantKey(), std::runtime_error);
  std::ofstream(folder.settingsFile()) << "{\"projectId\":1}";
  EXPECT_THROW(folder.keptSettings(), std::runtime_error);
}

TEST(DataFolder, WithoutACertificateASelfSignedOneIsMadeOnceWithAWarning) {
  const TemporaryFolder root;
  const DataFolder folder(root.path());
  std::vector<std::string> log;
  const auto collect = [&](std::string_view line) { log.emplace_back(line); };
  const service::TlsFiles made = folder.tlsFiles(std::nullopt, std::nullopt, "sync.carvelo.test", collect);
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
  folder.tlsFiles(std::nullopt, std::nullopt, "sync.carvelo.test", collect);
  EXPECT_EQ(*readWholeFile(made.certificateChain), certificatePem);
  const service::TlsFiles given = folder.tlsFiles(fs::path("chain.pem"), fs::path("key.pem"), "x", collect);
  EXPECT_FALSE(given.selfSigned);
  EXPECT_EQ(given.certificateChain, "chain.pem");
  EXPECT_EQ(given.privateKey, "key.pem");
  EXPECT_EQ(log.size(), 1u);
  EXPECT_THROW(folder.tlsFiles(fs::path("chain.pem"), std::nullopt, "x", collect), std::invalid_argument);
}

TEST(DataFolder, AGivenKeyOthersCanReadIsUsedWithAWarning) {
  const TemporaryFolder root;
  const DataFolder folder(root.path() / "data");
  const fs::path key = root.path() / "key.pem";
  std::ofstream(key) << "not read here";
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
        folder.tlsFiles(root.path() / "chain.pem", key, "x", [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(given.privateKey, key);
    ASSERT_EQ(log.size(), c.warned ? 1u : 0u) << static_cast<int>(c.mode);
    if (c.warned) {
      EXPECT_EQ(log[0], "warning: the TLS key " + key.string() +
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
