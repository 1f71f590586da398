#pragma once

#include "core/support/date_time.h"
#include "data/local/secret_buffer.h"
#include "data/local/workspace_schema.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class QIODevice;

// The protected backup file: magic, header length, JSON header, then the
// AES-256-GCM ciphertext of a database copy with its tag last. The magic,
// the length and the header as stored are the additional data, so no byte
// of the file can change unnoticed. Files of any size are read and written
// in bounded chunks. Every failure here is a ProtectedBackupException.
namespace carvelo::backup_format {

inline constexpr char kMagic[] = "CARVBKP1";
inline constexpr int kMagicBytes = 8;
inline constexpr int kFixedPrefixBytes = 12;  // magic and header length
inline constexpr int kTagBytes = 16;
inline constexpr int kSaltBytes = 32;
inline constexpr int kNonceBytes = 12;
inline constexpr int kKeyBytes = 32;
inline constexpr int kIterations = 600000;
inline constexpr int kFormat = 1;
inline constexpr int kMinSchema = 1;
inline constexpr int kMaxSchema = workspace_schema::kCurrentVersion;
inline constexpr std::int64_t kMinHeaderBytes = 2;
inline constexpr std::int64_t kMaxHeaderBytes = 2048;
inline constexpr std::int64_t kMinPlaintextBytes = 100;
// The most that GCM seals under one key and nonce (2^39 - 256 bits).
inline constexpr std::int64_t kMaxPlaintextBytes = (std::int64_t{1} << 36) - 32;
inline constexpr std::int64_t kMinFileBytes = kFixedPrefixBytes + kTagBytes;
inline constexpr std::int64_t kMaxFileBytes = kMinFileBytes + kMaxHeaderBytes + kMaxPlaintextBytes;
inline constexpr int kMinPassphraseUnits = 12;
inline constexpr int kMaxPassphraseUnits = 1024;
inline constexpr int kMaxPassphraseUtf8Bytes = 4096;

struct Header {
  int schema = 0;
  DateTime createdUtc;
  std::int64_t plaintextBytes = 0;
  QByteArray salt;
  QByteArray nonce;
};

// A file whose layout and header passed every check; nothing is decrypted.
struct Layout {
  Header header;
  std::int64_t headerBytes = 0;
  // Magic, length and header exactly as stored: the additional data.
  QByteArray prefix;
  std::int64_t prefixBytes() const { return kFixedPrefixBytes + headerBytes; }
};

// The UTF-8 bytes of a passphrase of 12 to 1024 UTF-16 code units and at
// most 4096 UTF-8 bytes.
SecretBuffer checkedPassphrase(const QString& passphrase);

// The header as the writer emits it: compact JSON, members in fixed order.
QByteArray encodeHeader(const Header& header);

// Magic, the header's length as 32-bit big-endian, and the header.
QByteArray prefixOf(const QByteArray& header);

// The checks of a stored file up to, not including, decryption: size,
// magic, header length, a strict JSON header of exactly the nine members
// and their values, the ciphertext length against `plaintextBytes`.
Layout readLayout(const QByteArray& file);

// The same checks of the prefix that `in` reads, leaving `in` at the
// ciphertext; only the end of the stream shows the ciphertext's length,
// which openStream checks.
Layout readPrefix(QIODevice& in);

// PBKDF2 with HMAC-SHA-256.
SecretBuffer pbkdf2Sha256(const SecretBuffer& passphrase, const QByteArray& salt, int iterations, int length);
// The file key: 600000 iterations, 32 bytes.
SecretBuffer deriveKey(const SecretBuffer& passphrase, const QByteArray& salt);

// The whole file for `plaintext`, whose length the header must state.
QByteArray seal(const Header& header, const SecretBuffer& plaintext, const SecretBuffer& key);

// The plaintext of a file that passed readLayout; a wrong key or any
// changed byte fails the tag check.
SecretBuffer open(const QByteArray& file, const Layout& layout, const SecretBuffer& key);

// How far a long operation got: bytes of plaintext done of the total.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// The bytes per step of the streams below; their memory use stays at a few
// such chunks whatever the file's size.
inline constexpr std::int64_t kChunkBytes = std::int64_t{1} << 20;

// Writes the whole file to `out`: the prefix, the ciphertext of exactly
// `header.plaintextBytes` bytes read from `plaintext` (which must end
// there), and the tag.
void sealStream(const Header& header, QIODevice& plaintext, const SecretBuffer& key, QIODevice& out,
                const Progress& progress = {});

// Decrypts the ciphertext that follows the prefix in `in` into `plaintext`,
// then checks that the tag ends the stream and verifies it. Until this
// returns, what was written to `plaintext` is unauthenticated: on a failure
// the caller discards it unread.
void openStream(QIODevice& in, const Layout& layout, const SecretBuffer& key, QIODevice& plaintext,
                const Progress& progress = {});

// `count` bytes from the cryptographically secure source.
QByteArray secureRandom(int count);

}  // namespace carvelo::backup_format
