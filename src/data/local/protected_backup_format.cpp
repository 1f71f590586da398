#include "data/local/protected_backup_format.h"

#include "data/local/protected_backup_exception.h"
#include "data/local/strict_json_object.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QtEndian>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace carvelo::backup_format {

namespace {

constexpr std::array<const char*, 9> kMembers = {"format", "schema", "createdUtc", "plaintextBytes", "cipher",
                                                 "kdf",    "iterations", "salt", "nonce"};
constexpr char kCipher[] = "AES-256-GCM";
constexpr char kKdf[] = "PBKDF2-SHA256";

[[noreturn]] void refuse() { throw ProtectedBackupException(); }

void require(bool condition) {
  if (!condition) refuse();
}

// A JSON integer (never a number with a fraction or exponent) that fits.
std::optional<std::int64_t> integerOf(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::int64_t integerIn(const Json& object, const char* name, std::int64_t min, std::int64_t max) {
  const std::optional<std::int64_t> value = integerOf(object.at(name));
  require(value && *value >= min && *value <= max);
  return *value;
}

const std::string& textOf(const Json& object, const char* name) {
  const Json& value = object.at(name);
  require(value.is_string());
  return value.get_ref<const std::string&>();
}

// Standard Base64 with padding that decodes to exactly `size` bytes and is
// the one text that encodes them.
QByteArray canonicalBase64(const std::string& text, int size) {
  const QByteArray encoded = QByteArray::fromStdString(text);
  const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  require(decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok);
  require(decoded.decoded.size() == size && decoded.decoded.toBase64() == encoded);
  return decoded.decoded;
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

CipherContext gcmContext(bool encrypt, const SecretBuffer& key, const QByteArray& nonce) {
  require(key.size() == kKeyBytes && nonce.size() == kNonceBytes);
  CipherContext context(EVP_CIPHER_CTX_new());
  require(context != nullptr);
  const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
  const int ok = encrypt ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                         : EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  require(ok == 1);
  require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1);
  require((encrypt ? EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv)
                   : EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv)) == 1);
  return context;
}

}  // namespace

SecretBuffer checkedPassphrase(const QString& passphrase) {
  require(passphrase.size() >= kMinPassphraseUnits && passphrase.size() <= kMaxPassphraseUnits);
  QByteArray utf8 = passphrase.toUtf8();
  SecretBuffer bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
  require(bytes.size() <= kMaxPassphraseUtf8Bytes);
  return bytes;
}

QByteArray encodeHeader(const Header& header) {
  Json object = Json::object();
  object["format"] = kFormat;
  object["schema"] = header.schema;
  object["createdUtc"] = header.createdUtc.toIsoString().toStdString();
  object["plaintextBytes"] = header.plaintextBytes;
  object["cipher"] = kCipher;
  object["kdf"] = kKdf;
  object["iterations"] = kIterations;
  object["salt"] = header.salt.toBase64().toStdString();
  object["nonce"] = header.nonce.toBase64().toStdString();
  return QByteArray::fromStdString(object.dump());
}

QByteArray prefixOf(const QByteArray& header) {
  QByteArray prefix(kMagic, kMagicBytes);
  std::array<uchar, 4> length{};
  qToBigEndian(static_cast<quint32>(header.size()), length.data());
  prefix.append(reinterpret_cast<const char*>(length.data()), 4);
  prefix.append(header);
  return prefix;
}

Layout readLayout(const QByteArray& file) {
  const std::int64_t size = file.size();
  require(size >= kMinFileBytes && size <= kMaxFileBytes);
  require(file.startsWith(QByteArray(kMagic, kMagicBytes)));
  const std::int64_t headerBytes = qFromBigEndian<quint32>(file.constData() + kMagicBytes);
  require(headerBytes >= kMinHeaderBytes && headerBytes <= kMaxHeaderBytes);
  require(kMinFileBytes + headerBytes <= size);

  const std::optional<Json> parsed = parseStrictJsonObject(file.mid(kFixedPrefixBytes, headerBytes));
  require(parsed && parsed->size() == kMembers.size());
  for (const char* member : kMembers) require(parsed->contains(member));
  const Json& object = *parsed;

  Layout layout;
  layout.headerBytes = headerBytes;
  Header& header = layout.header;
  integerIn(object, "format", kFormat, kFormat);
  header.schema = static_cast<int>(integerIn(object, "schema", kMinSchema, kMaxSchema));
  integerIn(object, "iterations", kIterations, kIterations);
  require(textOf(object, "cipher") == kCipher);
  require(textOf(object, "kdf") == kKdf);
  header.plaintextBytes = integerIn(object, "plaintextBytes", kMinPlaintextBytes, kMaxPlaintextBytes);
  require(header.plaintextBytes == size - layout.prefixBytes() - kTagBytes);
  const std::string& created = textOf(object, "createdUtc");
  const std::string& salt = textOf(object, "salt");
  const std::string& nonce = textOf(object, "nonce");
  const std::optional<DateTime> createdUtc = DateTime::parseCanonical(QString::fromStdString(created));
  require(createdUtc && createdUtc->isUtc());
  header.createdUtc = *createdUtc;
  header.salt = canonicalBase64(salt, kSaltBytes);
  header.nonce = canonicalBase64(nonce, kNonceBytes);
  return layout;
}

SecretBuffer pbkdf2Sha256(const SecretBuffer& passphrase, const QByteArray& salt, int iterations, int length) {
  SecretBuffer key(static_cast<std::size_t>(length));
  require(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(passphrase.data()), static_cast<int>(passphrase.size()),
                            reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                            iterations, EVP_sha256(), length, key.data()) == 1);
  return key;
}

SecretBuffer deriveKey(const SecretBuffer& passphrase, const QByteArray& salt) {
  require(salt.size() == kSaltBytes);
  return pbkdf2Sha256(passphrase, salt, kIterations, kKeyBytes);
}

QByteArray seal(const Header& header, const SecretBuffer& plaintext, const SecretBuffer& key) {
  require(header.plaintextBytes == static_cast<std::int64_t>(plaintext.size()));
  require(header.plaintextBytes <= kMaxPlaintextBytes);
  const QByteArray headerText = encodeHeader(header);
  require(headerText.size() <= kMaxHeaderBytes);
  const QByteArray prefix = prefixOf(headerText);

  CipherContext context = gcmContext(true, key, header.nonce);
  int written = 0;
  require(EVP_EncryptUpdate(context.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(prefix.constData()),
                            static_cast<int>(prefix.size())) == 1);
  QByteArray file(prefix.size() + static_cast<qsizetype>(plaintext.size()) + kTagBytes, Qt::Uninitialized);
  std::memcpy(file.data(), prefix.constData(), static_cast<std::size_t>(prefix.size()));
  auto* out = reinterpret_cast<unsigned char*>(file.data()) + prefix.size();
  require(EVP_EncryptUpdate(context.get(), out, &written, plaintext.data(), static_cast<int>(plaintext.size())) == 1);
  int finalBytes = 0;
  require(EVP_EncryptFinal_ex(context.get(), out + written, &finalBytes) == 1);
  require(static_cast<std::size_t>(written + finalBytes) == plaintext.size());
  require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + plaintext.size()) == 1);
  return file;
}

SecretBuffer open(const QByteArray& file, const Layout& layout, const SecretBuffer& key) {
  const std::int64_t cipherBytes = layout.header.plaintextBytes;
  require(layout.prefixBytes() + cipherBytes + kTagBytes == file.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
  const unsigned char* ciphertext = bytes + layout.prefixBytes();
  QByteArray tag = file.right(kTagBytes);

  CipherContext context = gcmContext(false, key, layout.header.nonce);
  int written = 0;
  require(EVP_DecryptUpdate(context.get(), nullptr, &written, bytes, static_cast<int>(layout.prefixBytes())) == 1);
  SecretBuffer plaintext(static_cast<std::size_t>(cipherBytes));
  require(EVP_DecryptUpdate(context.get(), plaintext.data(), &written, ciphertext, static_cast<int>(cipherBytes)) == 1);
  require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1);
  int finalBytes = 0;
  // An unauthenticated plaintext never leaves: `plaintext` is wiped as it
  // goes out of scope with the failure.
  require(EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &finalBytes) == 1);
  require(written + finalBytes == cipherBytes);
  return plaintext;
}

QByteArray secureRandom(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  require(RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) == 1);
  return bytes;
}

}  // namespace carvelo::backup_format
