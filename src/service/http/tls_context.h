#pragma once

#include <filesystem>
#include <memory>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

namespace carvelo::service {

// The owners of OpenSSL's TLS objects, for the server's context and the
// client's context and connections alike.
struct TlsFree {
  void operator()(ssl_ctx_st* context) const;
  void operator()(ssl_st* connection) const;
};
using TlsContextPtr = std::unique_ptr<ssl_ctx_st, TlsFree>;
using TlsConnectionPtr = std::unique_ptr<ssl_st, TlsFree>;

// A server TLS context (TLS 1.2 and 1.3 only) holding the certificate chain
// and key of two PEM files. Throws std::runtime_error naming the file when
// either cannot be used.
TlsContextPtr makeServerTlsContext(const std::filesystem::path& certificateChainFile,
                                   const std::filesystem::path& privateKeyFile);

// OpenSSL's text for the oldest error of this thread, clearing its queue.
std::string lastOpenSslError();

}  // namespace carvelo::service
