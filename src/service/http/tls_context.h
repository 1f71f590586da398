#pragma once

#include <filesystem>

struct ssl_ctx_st;

namespace carvelo::service {

// A server TLS context (TLS 1.2 and 1.3 only) holding the certificate chain
// and key of two PEM files. The caller owns the result. Throws
// std::runtime_error naming the file when either cannot be used.
ssl_ctx_st* makeServerTlsContext(const std::filesystem::path& certificateChainFile,
                                 const std::filesystem::path& privateKeyFile);

}  // namespace carvelo::service
