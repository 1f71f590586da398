/*
 * Runs carvelo-syncd as a child process for the end-to-end tests. The constructor lays out a
 * temporary root with the TLS certificate and key, start() launches the program over it and keeps
 * a thread reading its output, and the destructor kills what still runs and removes the root. The
 * admin commands are separate short runs that share the server's data folder and database. Each
 * way of ending the server goes through finish(), which clears process_ so that start() can be
 * called again.
 */
#include "e2e/syncd_child.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

namespace carvelo::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOrigin = "https://api.carvelo.test";

// The service runs as nobody under root: what it reads and writes must be nobody's.
void giveToService(const fs::path& path) {
  // Without root the service runs as the test's own user, who already owns these files.
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
}

}  // namespace

SyncdChild::SyncdChild(std::string database, const service::testing::TestCertificateAuthority& authority)
    : database_(std::move(database)), authorityPem_(authority.certificatePem()) {
  // mkdtemp replaces the X's in place, so it needs a writable buffer.
  std::string pattern = (fs::temp_directory_path() / "carvelo-e2e-XXXXXX").string();
  root_ = mkdtemp(pattern.data());
  giveToService(root_);
  dataFolder_ = (root_ / "data").string();
  const service::testing::PemCredentials credentials = authority.issueServiceCertificate();
  certificate_ = (root_ / "tls-certificate.pem").string();
  key_ = (root_ / "tls-key.pem").string();
  service::testing::writePemFile(certificate_, credentials.certificate);
  service::testing::writePemFile(key_, credentials.privateKey);
  giveToService(certificate_);
  giveToService(key_);
}

SyncdChild::~SyncdChild() {
  if (process_) {
    process_->signal(SIGKILL);
    finish();
  }
  std::error_code error;
  fs::remove_all(root_, error);
}

void SyncdChild::start(const std::string& fault) {
  ASSERT_FALSE(process_) << "carvelo-syncd serves already.";
  SyncdLaunch launch;
  if (!fault.empty()) launch = SyncdLaunch{false, CARVELO_SYNCD_FAULTS_PATH, fault};
  process_ = std::make_unique<SyncdProcess>(
      std::vector<std::string>{"serve", "--data-dir", dataFolder_, "--database", database_, "--listen",
                               "127.0.0.1:" + std::to_string(port_), "--tls-cert", certificate_, "--tls-key", key_,
                               "--public-origin", kOrigin},
      launch);
  const bool ready = process_->readUntil("is ready");
  // The first start asks for port 0, so the system picks a free one; it is read from the log once
  // and reused by later starts.
  if (port_ == 0) port_ = listeningPort(process_->output());
  drain_ = std::thread([process = process_.get()] { process->readUntil(std::string(1, '\0')); });
  ASSERT_TRUE(ready) << process_->output();
  ASSERT_NE(port_, 0);
}

int SyncdChild::finish() {
  // The thread holds a bare pointer to the process, so it is joined before the reset. The join
  // returns when the output ends, hence callers signal first unless the program dies by itself.
  if (drain_.joinable()) drain_.join();
  const int status = process_->finish();
  process_.reset();
  return status;
}

void SyncdChild::stop() {
  ASSERT_TRUE(process_);
  process_->signal(SIGTERM);
  EXPECT_EQ(finish(), 0);
}

bool SyncdChild::diedOfItsFault() {
  if (!process_) return false;
  return finish() == -1;
}

Finished SyncdChild::admin(std::vector<std::string> arguments, const std::string& input) const {
  arguments.insert(arguments.begin(), "admin");
  arguments.insert(arguments.end(), {"--data-dir", dataFolder_, "--database", database_});
  Finished done = runSyncd(arguments, input);
  EXPECT_EQ(done.status, 0) << done.output;
  return done;
}

std::string SyncdChild::addUser(const std::string& email, const std::string& password) const {
  const std::string uid = between(admin({"add-user", email}, password + "\n").output, "by its uid:\n", "\n");
  EXPECT_FALSE(uid.empty());
  return uid;
}

ServiceAddress SyncdChild::address() const {
  ServiceAddress address{port_, authorityPem_, {}};
  std::istringstream lines(admin({"client-values"}).output);
  for (std::string line; std::getline(lines, line);) {
    // -DNAME='value'
    const std::size_t equals = line.find("='");
    // An empty line fails the first test, so back() is not reached on it. For -DNAME='value' (14
    // characters, equals at 6) the name is 4 characters from 2 and the value 5 from 8.
    if (line.rfind("-D", 0) != 0 || equals == std::string::npos || line.back() != '\'') continue;
    address.clientValues.emplace_back(line.substr(2, equals - 2), line.substr(equals + 2, line.size() - equals - 3));
  }
  EXPECT_FALSE(address.clientValues.empty());
  return address;
}

}  // namespace carvelo::testing
