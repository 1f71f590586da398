/*
 * Tests the carvelo-syncd program from its command line: exit statuses, printed text, and the
 * files it makes or leaves alone. A typical test starts serve on a folder, waits for "is ready",
 * runs admin commands or HTTPS requests against it, and stops it with SIGTERM. Waiting for that
 * line matters, because the folder's files and the listening port are read right after it. Many
 * outputs are compared word for word, so a changed message in the program needs the same change
 * here.
 */
#include "service/http/tls_test_client.h"
#include "service/store/pg_connection.h"
#include "service/support/syncd_process.h"
#include "service/support/test_certificates.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace carvelo::testing {
namespace syncd_program_test {

namespace fs = std::filesystem;

using SyncdProgram = SyncdFolderTest;

// The text contains the folder as the program resolved it, so it also shows which folder a command
// chose when none was named.
std::string notSetUpIn(const fs::path& folder) {
  return "No carvelo-syncd service was set up in " + folder.string() +
         ". Start the service there once with carvelo-syncd serve, or name its data folder with --data-dir.\n";
}

// The first start, which sets the data folder up, stopped once ready.
void serveOnce(const std::string& dataFolder) {
  // Port 0 lets the system pick a free port, so the test does not collide with other listeners.
  SyncdProcess serve({"serve", "--data-dir", dataFolder, "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
  serve.signal(SIGTERM);
  // Waiting for the end of the process matters: the caller goes on to use or change the folder as
  // that of a stopped service.
  EXPECT_EQ(serve.finish(), 0) << serve.output();
}

TEST_F(SyncdProgram, AdministersTheStoreOfItsDataFolder) {
  ASSERT_NO_FATAL_FAILURE(serveOnce(dataFolder_));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  };
  // The cases run in order on one store: the shop is created, opened and given a member before a
  // device is looked for in it. Status 0 is a command that was carried out, 1 one that was
  // understood but refused, and 2 a malformed command line, here create-shop without its NAME.
  const std::vector<Case> cases = {
      {{"admin", "create-shop", "shop-1", "Corner Pharmacy"},
       0,
       "Shop shop-1 (Corner Pharmacy) is created; approve-shop opens it.\n"},
      {{"admin", "approve-shop", "shop-1"}, 0, "Shop shop-1 is active.\n"},
      {{"admin", "add-member", "shop-1", "uid-1", "owner"}, 0, "uid-1 is an active owner of shop shop-1.\n"},
      {{"admin", "approve-device", "shop-1", "till"}, 1, "Shop shop-1 has no device till.\n"},
      {{"admin", "list-devices", "shop-9"}, 1, "There is no shop shop-9.\n"},
      {{"admin", "create-shop", "shop-1"},
       2,
       "Usage:\n  carvelo-syncd admin create-shop SHOP_ID NAME [--data-dir DIR] [--database postgresql://...]\n"},
  };
  // The case is copied because the data folder is added to its arguments.
  for (Case c : cases) {
    c.arguments.insert(c.arguments.end(), {"--data-dir", dataFolder_});
    const Finished finished = runSyncd(c.arguments);
    EXPECT_EQ(finished.status, c.status) << c.arguments[1] << ": " << finished.output;
    EXPECT_EQ(finished.output, c.said) << c.arguments[1];
  }
  // Each command started the private cluster and stopped it again.
  EXPECT_TRUE(fs::exists(fs::path(dataFolder_) / "postgres" / "PG_VERSION"));
  // PostgreSQL keeps postmaster.pid while it runs and removes it on an orderly stop, so its
  // absence shows that no server was left behind.
  EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
}

TEST_F(SyncdProgram, ServesUntilAskedToStopWhileAdministrationSharesItsCluster) {
  SyncdProcess serve({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
  // The command runs while the service has the cluster open, so it has to use the running server
  // instead of starting its own.
  const Finished created = runSyncd({"admin", "create-shop", "shop-2", "Hill Pharmacy", "--data-dir", dataFolder_});
  EXPECT_EQ(created.status, 0) << created.output;
  // The admin command has ended, yet the server still runs: a command must not stop a cluster that
  // it found running.
  EXPECT_TRUE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.finish(), 0) << serve.output();
  // The service started the cluster, and its own end takes the cluster down.
  EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
  // A restart serves the same shop.
  const Finished listed = runSyncd({"admin", "list-devices", "shop-2", "--data-dir", dataFolder_});
  // No service runs now, so this command has to start the cluster from the folder again to find
  // the shop.
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output, "Shop shop-2 has no devices.\n");
}

TEST_F(SyncdProgram, FirstStartMakesTheKeysThatLaterStartsAndClientValuesUse) {
  const fs::path keys = fs::path(dataFolder_) / "keys";
  // service.json is held to the same permissions as the three private keys.
  const std::vector<fs::path> privateFiles = {keys / "grant-key.pem", keys / "identity-key.pem", keys / "tls-key.pem",
                                              fs::path(dataFolder_) / "service.json"};
  // Holds the content from the first start, for comparison with the second.
  std::map<fs::path, std::string> made;
  for (int start = 0; start < 2; ++start) {
    SyncdProcess serve({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0", "--public-origin",
                        "https://sync.carvelo.test:8443"});
    ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
    EXPECT_NE(serve.output().find("devices will refuse it until a trusted certificate is configured"),
              std::string::npos)
        << serve.output();
    EXPECT_EQ(serve.output().find("PRIVATE KEY"), std::string::npos);
    for (const fs::path& file : privateFiles) {
      // The mask keeps the owner, group and other bits, which must be exactly read and write for
      // the owner (0600).
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
          << file;
      // On the first start the content is stored and so equals itself below; the comparison only
      // counts on the second, where a key made anew would differ.
      if (start == 0) made[file] = contentOf(file);
      EXPECT_EQ(contentOf(file), made[file]) << file << " is reloaded unchanged";
    }
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.finish(), 0) << serve.output();
  }
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;  // the start of the output
    std::string input = {};
  };
  // client-values is not given the origin: it has to come from what serve kept in the folder when
  // it was started with --public-origin.
  const std::vector<Case> cases = {
      {{"admin", "add-user", "owner@shop.example"},
       0,
       "User owner@shop.example is added; add-member gives it a shop by its uid:\n",
       "secret words\n"},
      {{"admin", "disable-user", "owner@shop.example"}, 0, "User owner@shop.example is disabled"},
      {{"admin", "client-values"}, 0, "-DCARVELO_SYNC_API='https://sync.carvelo.test:8443'\n"},
  };
  for (Case c : cases) {
    c.arguments.insert(c.arguments.end(), {"--data-dir", dataFolder_});
    const Finished finished = runSyncd(c.arguments, c.input);
    EXPECT_EQ(finished.status, c.status) << c.arguments[1] << ": " << finished.output;
    // Only the start is compared, since what follows, such as the new user's uid, is not known
    // beforehand.
    EXPECT_EQ(finished.output.rfind(c.said, 0), 0u) << c.arguments[1] << ": " << finished.output;
    EXPECT_EQ(finished.output.find("PRIVATE KEY"), std::string::npos);
  }
}

TEST_F(SyncdProgram, ServesOverTlsFromAnEmptyDataFolderUntilTerminated) {
  SyncdProcess serve({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0", "--public-origin",
                      "https://sync.carvelo.test:8443"});
  ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
  // The service was told to listen on port 0, so the port it really got is taken from its output.
  const std::uint16_t port = listeningPort(serve.output());
  ASSERT_NE(port, 0) << serve.output();
  {
    // This test trusts the self-signed certificate of the first start; devices do not.
    const std::string certificate = contentOf(fs::path(dataFolder_) / "keys" / "tls-certificate.pem");
    // The certificate is given to the client as the one to trust, and the host name is the one
    // from --public-origin, so the connection only works if the first start made the certificate
    // for that name.
    service::testing::TlsTestClient client(port, certificate, "sync.carvelo.test");
    const service::testing::TestResponse keys = client.request("GET", "/v1/keys");
    EXPECT_EQ(keys.status, 200) << keys.body;
    EXPECT_EQ(keys.body.rfind("{\"keys\":[", 0), 0u) << keys.body;
    // The client says goodbye and goes out of scope before SIGTERM, so the stop below does not
    // meet an open connection.
    client.closeWithNotify();
  }
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.finish(), 0) << serve.output();
  // Looked for after finish(), when the output is complete.
  EXPECT_NE(serve.output().find("request GET /v1/keys 200 "), std::string::npos) << serve.output();
  // Every line of the log says when, in UTC.
  const QRegularExpression stamped(QStringLiteral(R"(^carvelo-syncd: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S)"));
  // A line such as "carvelo-syncd: 2026-01-15T09:30:00.123Z text" matches; one without
  // milliseconds or without text after the time does not. Empty parts are skipped because the last
  // line break would otherwise leave one that fails.
  for (const QString& logged : QString::fromStdString(serve.output()).split(u'\n', Qt::SkipEmptyParts)) {
    EXPECT_TRUE(stamped.match(logged).hasMatch()) << logged.toStdString();
  }
  EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
}

TEST_F(SyncdProgram, ReloadsTheGivenCertificateOnSighup) {
  const service::testing::TestCertificateAuthority authority;
  const fs::path certificate = root_ / "certificate.pem";
  const fs::path key = root_ / "key.pem";
  // Certificate and key are replaced together, since a new certificate does not fit the old key.
  const auto install = [&](long serial) {
    const service::testing::PemCredentials credentials = authority.issueServiceCertificate(serial);
    service::testing::writePemFile(certificate, credentials.certificate);
    service::testing::writePemFile(key, credentials.privateKey);
  };
  // Each call makes a new connection, because a certificate is presented in the handshake and an
  // existing connection would keep showing the old one.
  const auto servedSerial = [&](std::uint16_t port) {
    service::testing::TlsTestClient client(port, authority.certificatePem());
    EXPECT_EQ(client.request("GET", "/v1/keys").status, 200);
    return client.peerCertificateSerial();
  };
  // The files have to exist before serve is started with their names.
  install(2);
  SyncdProcess serve({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0", "--tls-cert", certificate.string(),
                      "--tls-key", key.string()});
  ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
  const std::uint16_t port = listeningPort(serve.output());
  ASSERT_NE(port, 0) << serve.output();
  EXPECT_EQ(servedSerial(port), 2);
  // The new files are in place before the signal, as the service reads them when it arrives.
  install(3);
  serve.signal(SIGHUP);
  // Waiting for this line keeps the next connection from being made before the reload, when it
  // would still see serial 2.
  ASSERT_TRUE(serve.readUntil("certificate reloaded")) << serve.output();
  EXPECT_EQ(servedSerial(port), 3);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.finish(), 0) << serve.output();
}

TEST_F(SyncdProgram, PrintsItsUsageOnHelpAndRefusesRootAndMalformedCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    bool asRoot;
    int status;
    const char* said;  // the start of the output
  };
  std::vector<Case> cases = {
      {{"--help"}, false, 0, "Usage:\n  carvelo-syncd serve [--data-dir DIR]"},
      {{"admin", "--help"}, false, 0, "Usage:\n  carvelo-syncd serve [--data-dir DIR]"},
      {{"admin", "list-devices", "shop-1", "--data-dir", dataFolder_, "--port", "1"},
       false,
       2,
       "There is no option --port."},
  };
  // Only a test run by root can start the program as root, so the case is left out for other
  // users.
  if (geteuid() == 0) {
    cases.push_back({{"serve", "--data-dir", dataFolder_},
                     true,
                     1,
                     "carvelo-syncd does not run as root: start it as an unprivileged user.\n"});
  }
  for (const Case& c : cases) {
    // The flag decides whether the program keeps the root rights of the test run; the other cases
    // run without them.
    SyncdProcess process(c.arguments, c.asRoot);
    EXPECT_EQ(process.finish(), c.status) << process.output();
    EXPECT_EQ(process.output().rfind(c.said, 0), 0u) << process.output();
  }
  for (const char* command : {"serve", "admin"}) {
    // With both variables removed there is no folder to use by default, so serve and admin alike
    // must ask for --data-dir. This counts as a usage error, with status 2 and the usage after the
    // message.
    SyncdProcess homeless({command},
                          SyncdLaunch{.environment = {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}}});
    EXPECT_EQ(homeless.finish(), 2) << homeless.output();
    EXPECT_EQ(homeless.output().rfind("The option --data-dir DIR is required here: neither XDG_DATA_HOME nor HOME "
                                      "names an absolute folder.\nUsage:\n",
                                      0),
              0u)
        << homeless.output();
  }
  // No run above may have made the folder, not even the ones that named it, since each of them
  // ended before using it.
  EXPECT_FALSE(fs::exists(dataFolder_));
}

TEST_F(SyncdProgram, WithoutDataDirServeAndAdministrationShareTheXdgDataHomesFolder) {
  const fs::path dataHome = root_ / "data-home";
  // HOME names a folder that is not there, so any step that preferred it to XDG_DATA_HOME would
  // fail.
  const SyncdLaunch launch{.environment = {{"XDG_DATA_HOME", dataHome.string()}, {"HOME", "/nonexistent"}}};
  // Runs a command in the same environment as the service, which is the only thing that leads both
  // to the same folder.
  const auto administer = [&](const std::vector<std::string>& arguments) {
    SyncdProcess process(arguments, launch);
    const int status = process.finish();
    return Finished{status, process.output()};
  };
  // The data home does not exist yet: serve makes it, as a first `make serve` does.
  SyncdProcess serve({"serve", "--listen", "127.0.0.1:0", "--public-origin", "https://sync.carvelo.test:8443"}, launch);
  ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
  // The program adds its own folder, "carvelo-syncd", below the data home and does not fill the
  // data home itself.
  EXPECT_NE(serve.output().find("the store in " + (dataHome / "carvelo-syncd").string() + " is ready"),
            std::string::npos)
      << serve.output();
  const Finished created = administer({"admin", "create-shop", "main-shop", "Corner Pharmacy"});
  EXPECT_EQ(created.status, 0) << created.output;
  const Finished listed = administer({"admin", "list-devices", "main-shop"});
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output, "Shop main-shop has no devices.\n");
  const Finished approved = administer({"admin", "approve-device", "main-shop", "till-1"});
  EXPECT_EQ(approved.status, 1);
  EXPECT_EQ(approved.output, "Shop main-shop has no device till-1.\n");
  const Finished values = administer({"admin", "client-values"});
  EXPECT_EQ(values.status, 0) << values.output;
  // Nothing here names the origin or the folder, so the value can only come from the settings that
  // serve wrote.
  EXPECT_EQ(values.output.rfind("-DCARVELO_SYNC_API='https://sync.carvelo.test:8443'\n", 0), 0u) << values.output;
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.finish(), 0) << serve.output();
  EXPECT_TRUE(fs::exists(dataHome / "carvelo-syncd" / "service.json"));
  // --data-dir still names another folder, where no service was set up.
  const Finished elsewhere = administer({"admin", "list-devices", "main-shop", "--data-dir", dataFolder_});
  EXPECT_EQ(elsewhere.status, 1);
  // The option wins over the environment: the message names dataFolder_, although the environment
  // leads to a folder that is set up.
  EXPECT_EQ(elsewhere.output, notSetUpIn(dataFolder_));
}

// A store made for the command would be one the shop's service never sees: a user added there could not sign in.
TEST_F(SyncdProgram, AdministrationRefusesAFolderNoServiceWasSetUpInAndMakesNothingThere) {
  // An existing folder without a service has to be refused just like one that does not exist.
  const fs::path empty = root_ / "empty";
  ASSERT_TRUE(fs::create_directory(empty));
  fs::permissions(empty, fs::perms::all);  // the service's user (nobody, under root) could make its files there
  const fs::path dataHome = root_ / "data-home";
  struct Case {
    fs::path folder;
    std::vector<std::string> options;  // those that name it
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  };
  // These are a folder that does not exist, one that is empty, and the default folder reached
  // through XDG_DATA_HOME without any option.
  const std::vector<Case> cases = {
      {dataFolder_, {"--data-dir", dataFolder_}, {}},
      {empty, {"--data-dir", empty.string()}, {}},
      {dataHome / "carvelo-syncd", {}, {{"XDG_DATA_HOME", dataHome.string()}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"admin", "add-user", "owner@shop.example"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SyncdProcess process(arguments, SyncdLaunch{.input = "secret words\n", .environment = c.environment});
    // The password is supplied, so the command is complete and the folder is its only reason to
    // fail.
    EXPECT_EQ(process.finish(), 1) << process.output();
    EXPECT_EQ(process.output(), notSetUpIn(c.folder));
  }
  // A refused command must leave no trace: the missing folders stay missing, and the empty one
  // stays empty although it could be written to.
  EXPECT_FALSE(fs::exists(dataFolder_));
  EXPECT_TRUE(fs::is_empty(empty));
  EXPECT_FALSE(fs::exists(dataHome));
}

// A cluster made for the command would hold none of the service's records.
TEST_F(SyncdProgram, AdministrationUsesTheFoldersPrivateClusterButNeverMakesOne) {
  ASSERT_NO_FATAL_FAILURE(serveOnce(dataFolder_));
  const fs::path settingsFile = fs::path(dataFolder_) / "service.json";
  std::string settings = contentOf(settingsFile);
  // The comma and the line break belong to the text, so that cutting it out leaves valid JSON. It
  // must match the way service.json is written, spaces included.
  const std::string kept = R"(,
  "store": "privateCluster")";
  // Stops the test if the text is not found, since erase() would throw on that position.
  ASSERT_NE(settings.find(kept), std::string::npos) << settings;
  // A folder set up before the store's kind was kept has its private cluster.
  settings.erase(settings.find(kept), kept.size());
  std::ofstream(settingsFile, std::ios::trunc) << settings;
  const Finished created = runSyncd({"admin", "create-shop", "shop-3", "Old Pharmacy", "--data-dir", dataFolder_});
  // Without the entry, the command has to take the folder for one with a private cluster and find
  // the records there.
  EXPECT_EQ(created.status, 0) << created.output;

  const fs::path cluster = fs::path(dataFolder_) / "postgres";
  // No process uses the cluster at this point. service.json stays, so the folder still counts as
  // set up and only its database is missing.
  fs::remove_all(cluster);
  const Finished refused =
      runSyncd({"admin", "add-user", "owner@shop.example", "--data-dir", dataFolder_}, "secret words\n");
  EXPECT_EQ(refused.status, 1);
  // The message differs from notSetUpIn(): here a service was set up, and a new cluster would hide
  // that its records are gone.
  EXPECT_EQ(refused.output, "The private database of the service in " + dataFolder_ +
                                " is missing: " + cluster.string() +
                                " holds no PostgreSQL cluster, and an admin command never makes one. Put the cluster "
                                "back from a backup, or start the service with carvelo-syncd serve, which makes a "
                                "new, empty one.\n");
  // Neither a finished cluster nor a partly made one may appear.
  EXPECT_FALSE(fs::exists(cluster));
  EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / "postgres.partial"));
}

TEST_F(SyncdProgram, LaterStartsServeTheCertificateLastGivenUntilItGoesAway) {
  const service::testing::TestCertificateAuthority authority;
  const fs::path certificate = root_ / "certificate.pem";
  const fs::path key = root_ / "key.pem";
  const service::testing::PemCredentials credentials = authority.issueServiceCertificate(7);
  service::testing::writePemFile(certificate, credentials.certificate);
  service::testing::writePemFile(key, credentials.privateKey);
  const std::vector<std::string> given = {"--tls-cert", certificate.string(), "--tls-key", key.string()};
  // Only the first start is given the certificate and key; the second has to find their paths in
  // service.json.
  for (int start = 0; start < 2; ++start) {
    std::vector<std::string> arguments = {"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0"};
    if (start == 0) arguments.insert(arguments.end(), given.begin(), given.end());
    SyncdProcess serve(arguments);
    ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
    // The notice about a self-signed certificate would mean that the service had fallen back to
    // one of its own.
    EXPECT_EQ(serve.output().find("self-signed"), std::string::npos) << start << ": " << serve.output();
    const std::uint16_t port = listeningPort(serve.output());
    ASSERT_NE(port, 0) << serve.output();
    // The client trusts only this test's authority, so the request fails for a certificate from
    // anywhere else.
    service::testing::TlsTestClient client(port, authority.certificatePem());
    EXPECT_EQ(client.request("GET", "/v1/keys").status, 200) << start;
    EXPECT_EQ(client.peerCertificateSerial(), 7) << start;
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.finish(), 0) << serve.output();
  }
  // The key file stays, so the missing certificate is the only thing wrong.
  fs::remove(certificate);
  SyncdProcess refused({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0"});
  // The service must refuse to start, and not quietly serve another certificate that devices would
  // not accept.
  EXPECT_EQ(refused.finish(), 1) << refused.output();
  EXPECT_NE(refused.output().find("The TLS certificate " + certificate.string() + ", kept in " + dataFolder_ +
                                  "/service.json since it was given, cannot be read (No such file or directory); "
                                  "give the service its certificate and key again with --tls-cert and --tls-key.\n"),
            std::string::npos)
      << refused.output();
  // A refused start must not leave a database server running behind it either.
  EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
}

}  // namespace syncd_program_test
}  // namespace carvelo::testing
