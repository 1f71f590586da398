/*
 * Builds the server's OpenSSL context from a certificate chain and a key file, and turns OpenSSL's
 * error queue into text for the exceptions. The certificate is loaded before the key, and the pair
 * is compared last. The context has an owner from the start, so each throw frees it.
 */
#include "service/http/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <string>

namespace carvelo::service {

void TlsFree::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

void TlsFree::operator()(ssl_st* connection) const { SSL_free(connection); }

TlsContextPtr makeServerTlsContext(const std::filesystem::path& certificateChainFile,
                                   const std::filesystem::path& privateKeyFile) {
  // lastOpenSslError reports the oldest entry, so an error left by earlier work on this thread
  // would otherwise be named as the cause here.
  ERR_clear_error();
  TlsContextPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) throw std::runtime_error("cannot make a TLS context: " + lastOpenSslError());
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_use_certificate_chain_file(context.get(), certificateChainFile.c_str()) != 1) {
    throw std::runtime_error("cannot use the certificate chain " + certificateChainFile.string() + ": " +
                             lastOpenSslError());
  }
  if (SSL_CTX_use_PrivateKey_file(context.get(), privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot use the private key " + privateKeyFile.string() + ": " + lastOpenSslError());
  }
  if (SSL_CTX_check_private_key(context.get()) != 1) {
    throw std::runtime_error("the private key " + privateKeyFile.string() + " does not match the certificate " +
                             certificateChainFile.string());
  }
  return context;
}

std::string lastOpenSslError() {
  // ERR_get_error takes the oldest entry, usually the root cause; the later ones are dropped so
  // that they cannot show up in the next report.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace carvelo::service
