#pragma once

#include "app/session/service_backed_device.h"
#include "service/support/syncd_process.h"
#include "service/support/test_certificates.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace carvelo::testing {

// carvelo-syncd as an operator runs it: a process of its own over the test
// database, with a data folder of its own and a certificate of the test CA
// for the production origin the devices are built with. It can be stopped,
// started again on the same port and data folder (the devices' clients
// keep reaching it, their tokens stay valid), and started from the fault
// build to die at a named hook.
class SyncdChild {
 public:
  SyncdChild(std::string database, const service::testing::TestCertificateAuthority& authority);
  ~SyncdChild();
  SyncdChild(const SyncdChild&) = delete;
  SyncdChild& operator=(const SyncdChild&) = delete;

  // Serves until stopped or, from the fault build, until `fault` fires.
  void start(const std::string& fault = {});
  // SIGTERM, and waits for the program to end.
  void stop();
  // Waits for a program that killed itself at its fault hook; true when a signal ended it.
  bool diedOfItsFault();
  bool serving() const { return process_ != nullptr; }

  // One `carvelo-syncd admin ...` command over the same store.
  Finished admin(std::vector<std::string> arguments, const std::string& input = {}) const;
  // A new user of the built-in identity with the password; answers the uid.
  std::string addUser(const std::string& email, const std::string& password) const;
  // Where the devices find the service, as `admin client-values` prints it.
  ServiceAddress address() const;

 private:
  int finish();

  std::string database_;
  std::string authorityPem_;
  std::filesystem::path root_;
  std::string dataFolder_;
  std::string certificate_;
  std::string key_;
  std::uint16_t port_ = 0;
  std::unique_ptr<SyncdProcess> process_;
  // Reads the program's log while it serves, so that a full pipe never stalls it.
  std::thread drain_;
};

}  // namespace carvelo::testing
