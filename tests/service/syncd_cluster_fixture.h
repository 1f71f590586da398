#pragma once

#include "service/http/tls_test_client.h"
#include "service/support/syncd_process.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace carvelo::testing {

// carvelo-syncd serving over the private cluster of its data folder, whose
// server the test may kill (whatever of it runs at the end is killed), or
// over the server storeOptions_ name.
class SyncdClusterTest : public SyncdFolderTest {
 protected:
  void SetUp() override {
    SyncdFolderTest::SetUp();
    // The postmaster outlives the pg_ctl that started it; as its reaper this
    // process can see it gone after a kill (an init that never reaps would
    // leave it a zombie that looks alive).
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    killCluster();
    SyncdFolderTest::TearDown();
  }

  std::vector<std::string> inFolder(std::vector<std::string> arguments) const {
    arguments.insert(arguments.end(), {"--data-dir", dataFolder_});
    arguments.insert(arguments.end(), storeOptions_.begin(), storeOptions_.end());
    return arguments;
  }

  std::unique_ptr<SyncdProcess> serve(const SyncdLaunch& launch = {}) {
    auto process = std::make_unique<SyncdProcess>(
        inFolder({"serve", "--listen", "127.0.0.1:0", "--public-origin", "https://sync.carvelo.test:8443"}), launch);
    EXPECT_TRUE(process->readUntil("is ready")) << process->output();
    port_ = listeningPort(process->output());
    return process;
  }

  Finished admin(std::vector<std::string> arguments, const std::string& input = {}) const {
    arguments.insert(arguments.begin(), "admin");
    return runSyncd(inFolder(arguments), input);
  }

  // This test trusts the self-signed certificate of the first start; devices do not.
  std::unique_ptr<service::testing::TlsTestClient> connect() const {
    return std::make_unique<service::testing::TlsTestClient>(
        port_, contentOf(std::filesystem::path(dataFolder_) / "keys" / "tls-certificate.pem"), "sync.carvelo.test");
  }

  // The built-in identity's web API key, asked for once (admin commands need the cluster to run).
  const std::string& webApiKey() {
    if (webApiKey_.empty()) webApiKey_ = between(admin({"client-values"}).output, "-DFIREBASE_WEB_API_KEY='", "'");
    return webApiKey_;
  }

  service::testing::TestResponse signIn(const std::string& email, const std::string& password) {
    return connect()->request(
        "POST", "/v1/accounts:signInWithPassword?key=" + webApiKey(),
        R"({"email":")" + email + R"(","password":")" + password + R"(","returnSecureToken":true})");
  }

  // The process id in the private cluster's postmaster.pid; 0 when there is none.
  pid_t postmaster() const {
    const std::string pidFile = contentOf(std::filesystem::path(dataFolder_) / "postgres" / "postmaster.pid");
    return pidFile.empty() ? 0 : static_cast<pid_t>(std::stoi(pidFile));
  }

  // Kills the private cluster's server: its postmaster and backends at once,
  // or the postmaster alone, whose backends then end as they notice. Returns
  // once none of them is left; true when one ran and is gone now.
  bool killCluster(bool postmasterOnly = false) const {
    const pid_t pid = postmaster();
    if (pid == 0) return false;
    // pg_ctl starts the postmaster in a session of its own: the group is the cluster.
    if (kill(postmasterOnly ? pid : -pid, SIGKILL) != 0) return false;
    while (waitpid(-pid, nullptr, 0) > 0 || errno == EINTR) {
    }
    return kill(pid, 0) != 0 && errno == ESRCH;
  }

  std::uint16_t port_ = 0;
  // What serve and admin are given beside the folder: --database for a service kept in a server of its own.
  std::vector<std::string> storeOptions_;

 private:
  std::string webApiKey_;
};

}  // namespace carvelo::testing
