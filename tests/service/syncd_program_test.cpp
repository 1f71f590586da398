#include "service/http/tls_test_client.h"
#include "service/store/pg_connection.h"
#include "service/test_certificates.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace carvelo::testing {
namespace {

namespace fs = std::filesystem;

// carvelo-syncd as a child process with its output and errors on one pipe.
// As root it runs as nobody, as a shop owner would run it.
class SyncdProcess {
 public:
  explicit SyncdProcess(const std::vector<std::string>& arguments, bool asRoot = false) {
    std::vector<std::string> command;
    if (geteuid() == 0 && !asRoot) command = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    command.push_back(CARVELO_SYNCD_PATH);
    command.insert(command.end(), arguments.begin(), arguments.end());
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      for (std::string& argument : command) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    output_ = fds[0];
  }
  ~SyncdProcess() {
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && status_ < -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads output until it holds the text (true) or the program closed it (false).
  bool readUntil(const std::string& text) {
    char buffer[512];
    while (text_.find(text) == std::string::npos) {
      const ssize_t count = read(output_, buffer, sizeof buffer);
      if (count <= 0) return false;
      text_.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
  }
  int finish() {
    readUntil(std::string(1, '\0'));
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  void signal(int number) { kill(pid_, number); }
  const std::string& output() const { return text_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int status_ = -2;
  std::string text_;
};

struct Finished {
  int status;
  std::string output;
};

Finished runSyncd(const std::vector<std::string>& arguments) {
  SyncdProcess process(arguments);
  const int status = process.finish();
  return {status, process.output()};
}

class SyncdProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "carvelo-syncd-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      ASSERT_NE(nobody, nullptr);
      ASSERT_EQ(chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    dataFolder_ = (root_ / "data").string();
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }

  fs::path root_;
  std::string dataFolder_;
};

TEST_F(SyncdProgram, AdministersTheStoreOfItsDataFolder) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  };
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
       "Usage:\n  carvelo-syncd admin create-shop SHOP_ID NAME --data-dir DIR\n"},
  };
  for (Case c : cases) {
    c.arguments.insert(c.arguments.end(), {"--data-dir", dataFolder_});
    const Finished finished = runSyncd(c.arguments);
    EXPECT_EQ(finished.status, c.status) << c.arguments[1] << ": " << finished.output;
    EXPECT_EQ(finished.output, c.said) << c.arguments[1];
  }
  // Each command started the private cluster and stopped it again.
  EXPECT_TRUE(fs::exists(fs::path(dataFolder_) / "postgres" / "PG_VERSION"));
  EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
}

TEST_F(SyncdProgram, ServesUntilAskedToStopWhileAdministrationSharesItsCluster) {
  SyncdProcess serve({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
  const Finished created = runSyncd({"admin", "create-shop", "shop-2", "Hill Pharmacy", "--data-dir", dataFolder_});
  EXPECT_EQ(created.status, 0) << created.output;
  EXPECT_TRUE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.finish(), 0) << serve.output();
  EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
  // A restart serves the same shop.
  const Finished listed = runSyncd({"admin", "list-devices", "shop-2", "--data-dir", dataFolder_});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output, "Shop shop-2 has no devices.\n");
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(SyncdProgram, FirstStartMakesTheKeysThatLaterStartsAndClientValuesUse) {
  const fs::path keys = fs::path(dataFolder_) / "keys";
  const std::vector<fs::path> privateFiles = {keys / "grant-key.pem", keys / "identity-key.pem", keys / "tls-key.pem",
                                              fs::path(dataFolder_) / "service.json"};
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
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
          << file;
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
  };
  const std::vector<Case> cases = {
      {{"admin", "add-user", "owner@shop.example", "secret words"},
       0,
       "User owner@shop.example is added with the uid "},
      {{"admin", "disable-user", "owner@shop.example"}, 0, "User owner@shop.example is disabled"},
      {{"admin", "client-values"}, 0, "-DCARVELO_SYNC_API='https://sync.carvelo.test:8443'\n"},
  };
  for (Case c : cases) {
    c.arguments.insert(c.arguments.end(), {"--data-dir", dataFolder_});
    const Finished finished = runSyncd(c.arguments);
    EXPECT_EQ(finished.status, c.status) << c.arguments[1] << ": " << finished.output;
    EXPECT_EQ(finished.output.rfind(c.said, 0), 0u) << c.arguments[1] << ": " << finished.output;
    EXPECT_EQ(finished.output.find("PRIVATE KEY"), std::string::npos);
  }
}

// The port a serving process logged when it started listening on 127.0.0.1.
std::uint16_t listeningPort(const std::string& output) {
  const std::string said = "listening on 127.0.0.1:";
  const std::size_t at = output.find(said);
  return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoi(output.substr(at + said.size())));
}

TEST_F(SyncdProgram, ServesOverTlsFromAnEmptyDataFolderUntilTerminated) {
  SyncdProcess serve({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0", "--public-origin",
                      "https://sync.carvelo.test:8443"});
  ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
  const std::uint16_t port = listeningPort(serve.output());
  ASSERT_NE(port, 0) << serve.output();
  {
    // This test trusts the self-signed certificate of the first start; devices do not.
    const std::string certificate = contentOf(fs::path(dataFolder_) / "keys" / "tls-certificate.pem");
    service::testing::TlsTestClient client(port, certificate, "sync.carvelo.test");
    const service::testing::TestResponse keys = client.request("GET", "/v1/keys");
    EXPECT_EQ(keys.status, 200) << keys.body;
    EXPECT_EQ(keys.body.rfind("{\"keys\":[", 0), 0u) << keys.body;
    client.closeWithNotify();
  }
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.finish(), 0) << serve.output();
  EXPECT_NE(serve.output().find("request GET /v1/keys 200 "), std::string::npos) << serve.output();
  EXPECT_FALSE(fs::exists(fs::path(dataFolder_) / "postgres" / "postmaster.pid"));
}

TEST_F(SyncdProgram, ReloadsTheGivenCertificateOnSighup) {
  const service::testing::TestCertificateAuthority authority;
  const fs::path certificate = root_ / "certificate.pem";
  const fs::path key = root_ / "key.pem";
  const auto install = [&](long serial) {
    const service::testing::PemCredentials credentials = authority.issueServiceCertificate(serial);
    service::testing::writePemFile(certificate, credentials.certificate);
    service::testing::writePemFile(key, credentials.privateKey);
  };
  const auto servedSerial = [&](std::uint16_t port) {
    service::testing::TlsTestClient client(port, authority.certificatePem());
    EXPECT_EQ(client.request("GET", "/v1/keys").status, 200);
    return client.peerCertificateSerial();
  };
  install(2);
  SyncdProcess serve({"serve", "--data-dir", dataFolder_, "--listen", "127.0.0.1:0", "--tls-cert", certificate.string(),
                      "--tls-key", key.string()});
  ASSERT_TRUE(serve.readUntil("is ready")) << serve.output();
  const std::uint16_t port = listeningPort(serve.output());
  ASSERT_NE(port, 0) << serve.output();
  EXPECT_EQ(servedSerial(port), 2);
  install(3);
  serve.signal(SIGHUP);
  ASSERT_TRUE(serve.readUntil("certificate reloaded")) << serve.output();
  EXPECT_EQ(servedSerial(port), 3);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.finish(), 0) << serve.output();
}

TEST_F(SyncdProgram, RefusesRootAndMalformedCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    bool asRoot;
    int status;
    const char* said;  // the start of the output
  };
  std::vector<Case> cases = {
      {{"serve"}, false, 2, "The option --data-dir DIR is required.\nUsage:\n  carvelo-syncd serve --data-dir DIR"},
      {{"admin", "list-devices", "shop-1", "--data-dir", dataFolder_, "--port", "1"},
       false,
       2,
       "There is no option --port."},
  };
  if (geteuid() == 0) {
    cases.push_back({{"serve", "--data-dir", dataFolder_},
                     true,
                     1,
                     "carvelo-syncd does not run as root: start it as an unprivileged user.\n"});
  }
  for (const Case& c : cases) {
    SyncdProcess process(c.arguments, c.asRoot);
    EXPECT_EQ(process.finish(), c.status) << process.output();
    EXPECT_EQ(process.output().rfind(c.said, 0), 0u) << process.output();
  }
  EXPECT_FALSE(fs::exists(dataFolder_));
}

}  // namespace
}  // namespace carvelo::testing
