#pragma once

#include <filesystem>
#include <string>

struct ssl_ctx_st;

namespace carvelo::service {

// A server TLS context (TLS 1.2 and 1.3 only) holding the certificate chain
// and key of two PEM files. The caller owns the result. Throws
// std::runtime_error naming the file when either cannot be used.
ssl_ctx_st* makeServerTlsContext(const std::filesystem::path& certificateChainFile,
                                 const std::filesystem::path& privateKeyFile);

// OpenSSL's text for the oldest error of this thread, clearing its queue.
std::string lastOpenSslError();

}  // namespace carvelo::service
