#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace carvelo::service::testing {

// A certificate and its private key, both PEM.
struct PemCredentials {
  std::string certificate;
  std::string privateKey;
};

// A certificate authority made at test time (P-256 keys): the tests trust
// it and the service presents what it issues.
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName = "CARVELO Test CA");
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  const std::string& certificatePem() const { return certificatePem_; }

  // A server certificate for the names and addresses given (subjectAltName),
  // valid from an hour ago for thirty days, with the serial given.
  PemCredentials issueServerCertificate(const std::vector<std::string>& dnsNames,
                                        const std::vector<std::string>& ipAddresses, long serial) const;

  // The usual one: "api.carvelo.test" and 127.0.0.1.
  PemCredentials issueServiceCertificate(long serial = 2) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificatePem_;
};

// Writes PEM text (or any text) to a file, replacing it.
void writePemFile(const std::filesystem::path& path, const std::string& pem);

}  // namespace carvelo::service::testing
