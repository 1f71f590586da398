/*
 * Lays out the bytes of a protected backup and does its encryption. A file holds a magic, a
 * four-byte big-endian header length, a JSON header, the ciphertext and a tag. Everything before
 * the ciphertext is the prefix, which GCM takes as additional data, so a change to the header
 * breaks the tag just as a change to the ciphertext does. A reader parses the prefix first,
 * derives the key from the salt found there, and then decrypts; a failed check raises
 * ProtectedBackupException.
 */
#include "data/local/protected_backup_format.h"

#include "core/support/openssl_handles.h"
#include "data/local/protected_backup_exception.h"
#include "data/local/strict_json_object.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace carvelo::backup_format {

namespace {

// A header has exactly these nine members. layoutOf compares the count and then looks for each
// name, so an extra member is refused as well as a missing one.
constexpr std::array<const char*, 9> kMembers = {"format", "schema",     "createdUtc", "plaintextBytes", "cipher",
                                                 "kdf",    "iterations", "salt",       "nonce"};
constexpr char kCipher[] = "AES-256-GCM";
constexpr char kKdf[] = "PBKDF2-SHA256";

[[noreturn]] void refuse() { throw ProtectedBackupException(); }

void requireFormat(bool condition) {
  if (!condition) refuse();
}

// A JSON integer (never a number with a fraction or exponent) that fits.
std::optional<std::int64_t> integerOf(const Json& value) {
  // Unsigned values come first because is_number_integer is true for them too.
  // 9223372036854775808, one above the largest signed value, is refused here instead of turning
  // negative.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Both bounds are included, so equal bounds demand one exact value, as for "format" and
// "iterations". The member must exist, which layoutOf has checked before it calls this.
std::int64_t integerIn(const Json& object, const char* name, std::int64_t min, std::int64_t max) {
  const std::optional<std::int64_t> value = integerOf(object.at(name));
  requireFormat(value && *value >= min && *value <= max);
  return *value;
}

const std::string& memberText(const Json& object, const char* name) {
  const Json& value = object.at(name);
  requireFormat(value.is_string());
  // The reference points into `object` and lasts only as long as it does.
  return value.get_ref<const std::string&>();
}

// Standard Base64 with padding that decodes to exactly `size` bytes and is
// the one text that encodes them.
QByteArray canonicalBase64(const std::string& text, int size) {
  const QByteArray encoded = QByteArray::fromStdString(text);
  const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  requireFormat(decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok);
  // Encoding the bytes again rules out a second spelling: "QR==" and "QQ==" both stand for the
  // single byte 65, but only "QQ==" comes back.
  requireFormat(decoded.decoded.size() == size && decoded.decoded.toBase64() == encoded);
  return decoded.decoded;
}

// One AES-256-GCM message, sealed or opened piece by piece: the additional
// data first, then the text in any number of steps, then the tag.
class Gcm {
 public:
  Gcm(bool encrypt, const SecretBuffer& key, const QByteArray& nonce, QByteArrayView additional)
      : encrypt_(encrypt), context_(EVP_CIPHER_CTX_new()) {
    requireFormat(key.size() == kKeyBytes && nonce.size() == kNonceBytes && context_ != nullptr);
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    EVP_CIPHER_CTX* c = context_.get();
    // The cipher is chosen first without key or nonce, because the nonce length has to be set
    // before the nonce itself is given.
    requireFormat((encrypt ? EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                           : EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr)) == 1);
    requireFormat(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1);
    requireFormat((encrypt ? EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), iv)
                           : EVP_DecryptInit_ex(c, nullptr, nullptr, key.data(), iv)) == 1);
    // A null output tells OpenSSL that these bytes are additional data: the tag covers them, but
    // they yield no text.
    update(reinterpret_cast<const unsigned char*>(additional.data()), additional.size(), nullptr);
  }

  // `out` takes exactly `size` bytes (GCM is a stream mode).
  void update(const unsigned char* in, qsizetype size, unsigned char* out) {
    int written = 0;
    // Longer text has to come in several calls. The additional data is passed in one call, so it
    // must fit this limit as well.
    requireFormat(size >= 0 && size <= kChunkBytes);
    requireFormat((encrypt_ ? EVP_EncryptUpdate(context_.get(), out, &written, in, static_cast<int>(size))
                            : EVP_DecryptUpdate(context_.get(), out, &written, in, static_cast<int>(size))) == 1);
    requireFormat(out == nullptr || written == size);
  }

  void sealTag(unsigned char* tag) {
    int finalBytes = 0;
    // GCM has no padding, so the final step yields no bytes; the array only gives OpenSSL a place
    // to write.
    unsigned char none[16];
    requireFormat(EVP_EncryptFinal_ex(context_.get(), none, &finalBytes) == 1 && finalBytes == 0);
    requireFormat(EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1);
  }

  // Fails unless the tag proves every byte so far.
  void verifyTag(const unsigned char* tag) {
    int finalBytes = 0;
    unsigned char none[16];
    // The expected tag must be set before the final call, which makes the comparison. The cast
    // only meets OpenSSL's signature.
    requireFormat(
        EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<unsigned char*>(tag)) == 1);
    requireFormat(EVP_DecryptFinal_ex(context_.get(), none, &finalBytes) == 1 && finalBytes == 0);
  }

 private:
  bool encrypt_;
  EvpCipherCtxPtr context_;
};

// `size` bytes from `in`, or a failure when it ends or fails first.
void readExactly(QIODevice& in, void* out, qint64 size) {
  auto* bytes = static_cast<char*>(out);
  qint64 done = 0;
  while (done < size) {
    const qint64 read = in.read(bytes + done, size - done);
    // A device may return fewer bytes than asked, so the loop goes on from `done`. Zero means the
    // input ended too early and a negative number that it failed; both are refused.
    requireFormat(read > 0);
    done += read;
  }
}

bool atEnd(QIODevice& in) {
  char extra = 0;
  // Only a read of zero bytes counts as the end. A failed read gives -1, so the callers refuse
  // that as well.
  return in.read(&extra, 1) == 0;
}

void writeAll(QIODevice& out, const void* data, qint64 size) {
  const auto* bytes = static_cast<const char*>(data);
  qint64 done = 0;
  while (done < size) {
    const qint64 written = out.write(bytes + done, size - done);
    // A partial write is continued, but one that takes nothing is refused, since the loop would
    // otherwise never end.
    requireFormat(written > 0);
    done += written;
  }
}

// The header length stated by the fixed bytes, after the magic is checked.
std::int64_t headerLengthOf(const char* fixed) {
  requireFormat(std::memcmp(fixed, kMagic, kMagicBytes) == 0);
  // The length is read as unsigned and widened to 64 bits, so a huge value stays positive and
  // fails the range check before readPrefix allocates a buffer of that size.
  const std::int64_t headerBytes = qFromBigEndian<quint32>(fixed + kMagicBytes);
  requireFormat(headerBytes >= kMinHeaderBytes && headerBytes <= kMaxHeaderBytes);
  return headerBytes;
}

// The header's members and values; the ciphertext length is the caller's.
Layout layoutOf(const QByteArray& headerText) {
  const std::optional<Json> parsed = parseStrictJsonObject(headerText);
  requireFormat(parsed && parsed->size() == kMembers.size());
  for (const char* member : kMembers) requireFormat(parsed->contains(member));
  const Json& object = *parsed;

  Layout layout;
  layout.headerBytes = headerText.size();
  Header& header = layout.header;
  integerIn(object, "format", kFormat, kFormat);
  header.schema = static_cast<int>(integerIn(object, "schema", kMinSchema, kMaxSchema));
  // The iteration count is checked but not kept: deriveKey uses the constant, so a file cannot
  // choose its own.
  integerIn(object, "iterations", kIterations, kIterations);
  requireFormat(memberText(object, "cipher") == kCipher);
  requireFormat(memberText(object, "kdf") == kKdf);
  header.plaintextBytes = integerIn(object, "plaintextBytes", kMinPlaintextBytes, kMaxPlaintextBytes);
  const std::string& created = memberText(object, "createdUtc");
  const std::string& salt = memberText(object, "salt");
  const std::string& nonce = memberText(object, "nonce");
  const std::optional<DateTime> createdUtc = DateTime::parseCanonical(QString::fromStdString(created));
  requireFormat(createdUtc && createdUtc->isUtc());
  header.createdUtc = *createdUtc;
  header.salt = canonicalBase64(salt, kSaltBytes);
  header.nonce = canonicalBase64(nonce, kNonceBytes);
  // The prefix is still empty. Callers fill it from the raw bytes they read, because the tag
  // covers exactly those and not a fresh encoding of the header.
  return layout;
}

// The prefix of a file for `header`, checked to fit the format.
QByteArray sealedPrefix(const Header& header) {
  requireFormat(header.plaintextBytes >= 0 && header.plaintextBytes <= kMaxPlaintextBytes);
  const QByteArray headerText = encodeHeader(header);
  // Keeps the writer within the upper limit that headerLengthOf sets for readers.
  requireFormat(headerText.size() <= kMaxHeaderBytes);
  return prefixOf(headerText);
}

}  // namespace

SecretBuffer checkedPassphrase(const QString& passphrase) {
  // The first limits count UTF-16 units. The UTF-8 form has a limit of its own, since one unit can
  // take up to three bytes.
  requireFormat(passphrase.size() >= kMinPassphraseUnits && passphrase.size() <= kMaxPassphraseUnits);
  QByteArray utf8 = passphrase.toUtf8();
  SecretBuffer bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // The temporary copy is wiped before the length check, so a passphrase that is refused as too
  // long does not stay behind in it.
  OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
  requireFormat(bytes.size() <= kMaxPassphraseUtf8Bytes);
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
  // Most significant byte first: a header of 300 bytes is written as 0, 0, 1, 44.
  qToBigEndian(static_cast<quint32>(header.size()), length.data());
  prefix.append(reinterpret_cast<const char*>(length.data()), 4);
  prefix.append(header);
  return prefix;
}

Layout readLayout(const QByteArray& file) {
  const std::int64_t size = file.size();
  requireFormat(size >= kMinFileBytes && size <= kMaxFileBytes);
  const std::int64_t headerBytes = headerLengthOf(file.constData());
  // Has to come before the header is cut out, because `mid` would quietly return fewer bytes for a
  // length that runs past the end.
  requireFormat(kMinFileBytes + headerBytes <= size);
  Layout layout = layoutOf(file.mid(kFixedPrefixBytes, headerBytes));
  // GCM ciphertext is as long as its plaintext, so the stated length must account for exactly the
  // bytes between prefix and tag.
  requireFormat(layout.header.plaintextBytes == size - layout.prefixBytes() - kTagBytes);
  layout.prefix = file.left(layout.prefixBytes());
  return layout;
}

// Leaves `in` at the first byte of the ciphertext, where openStream goes on. The total size is
// unknown here, so a wrong plaintext length shows only there, when the input ends early or has
// bytes left over.
Layout readPrefix(QIODevice& in) {
  char fixed[kFixedPrefixBytes];
  readExactly(in, fixed, kFixedPrefixBytes);
  QByteArray headerText(headerLengthOf(fixed), Qt::Uninitialized);
  readExactly(in, headerText.data(), headerText.size());
  Layout layout = layoutOf(headerText);
  layout.prefix = QByteArray(fixed, kFixedPrefixBytes) + headerText;
  return layout;
}

SecretBuffer pbkdf2Sha256(const SecretBuffer& passphrase, const QByteArray& salt, int iterations, int length) {
  SecretBuffer key(static_cast<std::size_t>(length));
  requireFormat(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(passphrase.data()), static_cast<int>(passphrase.size()),
                                  reinterpret_cast<const unsigned char*>(salt.constData()),
                                  static_cast<int>(salt.size()), iterations, EVP_sha256(), length, key.data()) == 1);
  return key;
}

SecretBuffer deriveKey(const SecretBuffer& passphrase, const QByteArray& salt) {
  requireFormat(salt.size() == kSaltBytes);
  return pbkdf2Sha256(passphrase, salt, kIterations, kKeyBytes);
}

QByteArray seal(const Header& header, const SecretBuffer& plaintext, const SecretBuffer& key) {
  requireFormat(header.plaintextBytes == static_cast<std::int64_t>(plaintext.size()));
  // Read in place: no copy of the plaintext is made.
  QBuffer in;
  // The byte array only points at the plaintext, which must therefore outlive `in`; both last
  // until this call returns.
  in.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(plaintext.data()),
                                     static_cast<qsizetype>(plaintext.size())));
  requireFormat(in.open(QIODevice::ReadOnly));
  QBuffer out;
  requireFormat(out.open(QIODevice::WriteOnly));
  sealStream(header, in, key, out);
  return out.data();
}

SecretBuffer open(const QByteArray& file, const Layout& layout, const SecretBuffer& key) {
  const std::int64_t cipherBytes = layout.header.plaintextBytes;
  requireFormat(layout.prefixBytes() + cipherBytes + kTagBytes == file.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
  const unsigned char* ciphertext = bytes + layout.prefixBytes();
  // The tag is computed over the layout's prefix, so that prefix must be the very one this file
  // starts with.
  requireFormat(file.startsWith(layout.prefix));
  Gcm gcm(false, key, layout.header.nonce, layout.prefix);
  SecretBuffer plaintext(static_cast<std::size_t>(cipherBytes));
  for (std::int64_t done = 0; done < cipherBytes;) {
    const std::int64_t step = std::min(kChunkBytes, cipherBytes - done);
    gcm.update(ciphertext + done, step, plaintext.data() + done);
    done += step;
  }
  // An unauthenticated plaintext never leaves: `plaintext` is wiped as it
  // goes out of scope with the failure.
  gcm.verifyTag(ciphertext + cipherBytes);
  return plaintext;
}

void sealStream(const Header& header, QIODevice& plaintext, const SecretBuffer& key, QIODevice& out,
                const Progress& progress) {
  const QByteArray prefix = sealedPrefix(header);
  Gcm gcm(true, key, header.nonce, prefix);
  writeAll(out, prefix.constData(), prefix.size());
  const std::int64_t total = header.plaintextBytes;
  SecretBuffer clear(static_cast<std::size_t>(std::min(kChunkBytes, total)));
  QByteArray sealed(static_cast<qsizetype>(clear.size()), Qt::Uninitialized);
  auto* sealedBytes = reinterpret_cast<unsigned char*>(sealed.data());
  if (progress) progress(0, total);
  for (std::int64_t done = 0; done < total;) {
    // A text of two and a half chunks goes through in steps of one, one and a half a chunk, so the
    // buffers never need more than one chunk.
    const std::int64_t step = std::min(kChunkBytes, total - done);
    readExactly(plaintext, clear.data(), step);
    gcm.update(clear.data(), step, sealedBytes);
    writeAll(out, sealedBytes, step);
    done += step;
    if (progress) progress(done, total);
  }
  // The header stated the length: a plaintext that grew meanwhile is refused.
  requireFormat(atEnd(plaintext));
  unsigned char tag[kTagBytes];
  gcm.sealTag(tag);
  // The tag comes last because it depends on every byte before it.
  writeAll(out, tag, kTagBytes);
}

// Decrypted chunks are written out before the tag is checked, so the output proves nothing until
// this returns. A caller must keep it aside and discard it on failure, as restoreEncryptedFrom
// does with its scratch folder.
void openStream(QIODevice& in, const Layout& layout, const SecretBuffer& key, QIODevice& plaintext,
                const Progress& progress) {
  // A layout whose prefix was never filled in is refused here.
  requireFormat(layout.prefix.size() == layout.prefixBytes());
  Gcm gcm(false, key, layout.header.nonce, layout.prefix);
  const std::int64_t total = layout.header.plaintextBytes;
  SecretBuffer clear(static_cast<std::size_t>(std::min(kChunkBytes, total)));
  QByteArray sealed(static_cast<qsizetype>(clear.size()), Qt::Uninitialized);
  const auto* sealedBytes = reinterpret_cast<const unsigned char*>(sealed.constData());
  if (progress) progress(0, total);
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t step = std::min(kChunkBytes, total - done);
    readExactly(in, sealed.data(), step);
    gcm.update(sealedBytes, step, clear.data());
    writeAll(plaintext, clear.data(), step);
    done += step;
    if (progress) progress(done, total);
  }
  unsigned char tag[kTagBytes];
  readExactly(in, tag, kTagBytes);
  // The tag does not cover anything behind itself, so extra bytes at the end need this check of
  // their own.
  requireFormat(atEnd(in));
  gcm.verifyTag(tag);
}

QByteArray secureRandom(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  // On any result but 1 the array may still hold uninitialized memory, which must not become a
  // salt or nonce.
  requireFormat(RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) == 1);
  return bytes;
}

}  // namespace carvelo::backup_format
