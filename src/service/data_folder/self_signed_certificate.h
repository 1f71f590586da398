#pragma once

#include <string>

namespace carvelo::service {

// A TLS certificate and its private key, both PEM.
struct CertificateAndKey {
  std::string certificatePem;
  std::string privateKeyPem;
};

// A self-signed certificate (P-256, SHA-256) for `hostName`, valid for
// `validDays` from now; also names localhost and 127.0.0.1 so a local
// client can reach the service. Devices refuse it: it is only for a first
// start without a trusted certificate. Throws std::runtime_error.
CertificateAndKey makeSelfSignedCertificate(const std::string& hostName, int validDays = 825);

}  // namespace carvelo::service
