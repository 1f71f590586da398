/*
 * Pins down the byte layout of a protected backup: 8 bytes of magic, a 4-byte big-endian header
 * length, the JSON header, the ciphertext and a 16-byte tag. The helpers build one fixed header,
 * key and plaintext, so sealing gives the same bytes on each run and can be compared with stored
 * digests. Most refusal tests start from a valid file or header, change one detail and expect
 * ProtectedBackupException from the layout reader or from decryption. The stream functions are
 * held to the output of the whole-buffer functions, which the stored vectors check in turn.
 */
#include "data/local/protected_backup_format.h"

#include "data/local/protected_backup_exception.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>

#include <string>
#include <vector>

namespace carvelo {
namespace protected_backup_format_test {

namespace format = backup_format;

// Bytes 0, 1, 2 and so on, wrapping after 255, so another program can easily rebuild the same
// salt, nonce and key.
QByteArray countingBytes(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

SecretBuffer secretOf(const QByteArray& bytes) { return SecretBuffer(bytes.constData(), bytes.size()); }

QByteArray toBytes(const SecretBuffer& secret) {
  return QByteArray(reinterpret_cast<const char*>(secret.data()), static_cast<qsizetype>(secret.size()));
}

// Has to agree with kValidHeader value for value, as one test compares the encoded form byte by
// byte. Pass the real plaintext length when sealing anything other than 100 bytes.
format::Header fixedHeader(std::int64_t plaintextBytes = 100) {
  format::Header header;
  header.schema = 9;
  header.createdUtc = DateTime::utc(2026, 11, 10, 6, 0);
  header.plaintextBytes = plaintextBytes;
  header.salt = countingBytes(format::kSaltBytes);
  header.nonce = countingBytes(format::kNonceBytes);
  return header;
}

QByteArray sqlitePlaintext(int size = 100) {
  // The explicit 16 takes in the terminating NUL of the 15-character literal, which is part of
  // SQLite's file signature. A size below 16 would make the filler length negative.
  QByteArray bytes("SQLite format 3", 16);
  bytes.append(QByteArray(size - 16, '*'));
  return bytes;
}

// The header of fixedHeader() as text, 230 bytes long. The salt decodes to bytes 0 to 31 and the
// nonce to bytes 0 to 11. Tests search for pieces of this string, so a change in spelling or order
// affects them too.
const char kValidHeader[] = R"({"format":1,"schema":9,"createdUtc":"2026-11-10T06:00:00.000Z","plaintextBytes":100,)"
                            R"("cipher":"AES-256-GCM","kdf":"PBKDF2-SHA256","iterations":600000,)"
                            R"("salt":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","nonce":"AAECAwQFBgcICQoL"})";

// A file with this header text, a ciphertext of `plaintextBytes` and a tag.
QByteArray fileWithHeader(const QByteArray& header, std::int64_t plaintextBytes = 100) {
  // The ciphertext and tag are filler that was never sealed, so such a file suits readLayout,
  // which only looks at the header and the sizes, and not open.
  return format::prefixOf(header) + QByteArray(plaintextBytes + format::kTagBytes, '\0');
}

QByteArray replaced(const char* before, const char* after) {
  QByteArray header(kValidHeader);
  // Without this check a misspelt search text would leave the header valid and the case would test
  // nothing. The replacement below changes every occurrence, not just the first.
  EXPECT_TRUE(header.contains(before)) << before;
  return header.replace(before, after);
}

TEST(ProtectedBackupFormatTest, PassphraseRuleCountsUtf16UnitsAndReturnsUtf8) {
  const QString astral = QString::fromUtf8("\xF0\x9F\x94\x91");  // two UTF-16 code units
  struct Case {
    QString passphrase;
    bool accepted;
  };
  // The limits are 12 and 1024 code units, both included. The astral character counts as two: nine
  // letters plus it make 11 and are refused, ten plus it make 12 and are accepted. The last case
  // shows that the upper limit is not measured in UTF-8 bytes.
  const std::vector<Case> cases = {
      {QString(11, QLatin1Char('a')), false},         {QString(12, QLatin1Char('a')), true},
      {QString(1024, QLatin1Char('a')), true},        {QString(1025, QLatin1Char('a')), false},
      {QString(9, QLatin1Char('a')) + astral, false}, {QString(10, QLatin1Char('a')) + astral, true},
      {QString(1024, QChar(0x20AC)), true},  // 3072 UTF-8 bytes
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_EQ(toBytes(format::checkedPassphrase(c.passphrase)), c.passphrase.toUtf8()) << c.passphrase.size();
    } else {
      EXPECT_THROW(format::checkedPassphrase(c.passphrase), ProtectedBackupException) << c.passphrase.size();
    }
  }
}

TEST(ProtectedBackupFormatTest, WriterEmitsCompactHeaderInFixedOrder) {
  EXPECT_EQ(format::encodeHeader(fixedHeader()), QByteArray(kValidHeader));
  const QByteArray prefix = format::prefixOf("{}");
  // The length 14 is given because the literal holds NUL bytes, at which a plain conversion would
  // stop: 8 bytes of magic, 4 of length with the value 2, and the 2 header bytes.
  EXPECT_EQ(prefix, QByteArray("CARVBKP1\x00\x00\x00\x02{}", 14));
}

// Computed independently from the format's description (Python's hashlib
// and the cryptography package), so another reader agrees with our files.
TEST(ProtectedBackupFormatTest, MatchesIndependentlyComputedVectors) {
  const SecretBuffer passwd = secretOf("passwd");
  // 64 bytes are two SHA-256 blocks, so this also covers the block counter and the joining of
  // blocks. Each line of the expected hex is one block.
  EXPECT_EQ(toBytes(format::pbkdf2Sha256(passwd, "salt", 1, 64)).toHex(),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(toBytes(format::deriveKey(secretOf("correct horse battery staple"), countingBytes(32))).toHex(),
            "613a4c3411394e24fffe6c51994307724572e574bcd98ea8cf457c64899bfbfe");

  const QByteArray file = format::seal(fixedHeader(), secretOf(sqlitePlaintext()), secretOf(countingBytes(32)));
  // 12 bytes before the header, 230 of header, 100 of ciphertext and 16 of tag make 358.
  EXPECT_EQ(file.size(), 358);
  EXPECT_EQ(file.right(16).toHex(), "6d3726fcb0f2706118c88479cab3a9a6");
  EXPECT_EQ(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex(),
            "42f8d9e53acec4b973c00e530d8413092cbff54c03ac274e2b33ee2ac4fdae7c");
}

TEST(ProtectedBackupFormatTest, SealedFileOpensWithItsKeyOnly) {
  const SecretBuffer key = secretOf(countingBytes(32));
  const QByteArray file = format::seal(fixedHeader(), secretOf(sqlitePlaintext()), key);
  const format::Layout layout = format::readLayout(file);
  EXPECT_EQ(layout.header.schema, 9);
  EXPECT_EQ(layout.header.createdUtc, DateTime::utc(2026, 11, 10, 6, 0));
  EXPECT_EQ(layout.header.salt, countingBytes(32));
  EXPECT_EQ(toBytes(format::open(file, layout, key)), sqlitePlaintext());

  QByteArray otherKey = countingBytes(32);
  // Only the last key byte differs (31 becomes 'x'), so a key that was cut short before use would
  // be noticed.
  otherKey[31] = 'x';
  EXPECT_THROW(format::open(file, layout, secretOf(otherKey)), ProtectedBackupException);
}

TEST(ProtectedBackupFormatTest, EveryChangedByteIsRefused) {
  const SecretBuffer key = secretOf(countingBytes(32));
  const QByteArray file = format::seal(fixedHeader(), secretOf(sqlitePlaintext()), key);
  // Offset of the first ciphertext byte: sizeof counts the terminating NUL of the literal, hence
  // the minus one, which gives 12 + 230 = 242.
  const qsizetype prefix = 12 + qsizetype(sizeof kValidHeader) - 1;
  struct Case {
    const char* where;
    qsizetype offset;
  };
  // The two header cases stay well formed: the hour 06 becomes 07, and an E in the Base64 salt
  // becomes D. Since open gets the key directly, a changed salt does not change the key either, so
  // the refusal has to come from authenticating the header along with the ciphertext.
  const std::vector<Case> cases = {
      {"magic", 0},
      {"magic end", 7},
      {"length", 11},
      {"header digit of createdUtc", 12 + QByteArray(kValidHeader).indexOf("06:00") + 1},
      {"header salt", 12 + QByteArray(kValidHeader).indexOf("AAEC") + 2},
      {"ciphertext start", prefix},
      {"ciphertext end", file.size() - 17},
      {"tag start", file.size() - 16},
      {"tag end", file.size() - 1},
  };
  for (const Case& c : cases) {
    QByteArray changed = file;
    changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x01);
    // Both calls sit inside the check because some changes, such as one in the magic, can already
    // be refused by readLayout, while others are found only by open.
    EXPECT_THROW(format::open(changed, format::readLayout(changed), key), ProtectedBackupException) << c.where;
  }
}

TEST(ProtectedBackupFormatTest, LayoutRefusesBadSizes) {
  const QByteArray valid = fileWithHeader(kValidHeader);
  EXPECT_NO_THROW(format::readLayout(valid));
  struct Case {
    const char* what;
    QByteArray file;
  };
  QByteArray lengthOne = valid;
  // Offsets 8 to 11 hold the length, highest byte first. The valid value 230 fits in the last
  // byte, so setting that byte to 1 makes the whole length 1.
  lengthOne[11] = 1;
  QByteArray lengthTooLong = valid;
  lengthTooLong[10] = 0x08;
  lengthTooLong[11] = 0x01;  // 2049
  // Announces 230 header bytes but carries 20 of them and 10 filler bytes.
  QByteArray lengthPastEnd = format::prefixOf(kValidHeader).left(12 + 20);
  lengthPastEnd.append(QByteArray(10, '\0'));
  // 27 bytes is one less than the 12 leading bytes and the 16-byte tag need together. In the
  // 99-byte case the header and the ciphertext agree with each other, so the refusal is about the
  // minimum of 100 and not about a mismatch.
  const std::vector<Case> cases = {
      {"27 bytes", valid.left(27)},
      {"header length 1", lengthOne},
      {"header length 2049", lengthTooLong},
      {"header past the end", lengthPastEnd},
      {"ciphertext one byte short", valid.chopped(1)},
      {"ciphertext one byte long", valid + QByteArray(1, '\0')},
      {"plaintext of 99 bytes", fileWithHeader(replaced("\"plaintextBytes\":100", "\"plaintextBytes\":99"), 99)},
  };
  for (const Case& c : cases) EXPECT_THROW(format::readLayout(c.file), ProtectedBackupException) << c.what;
}

// Only the cipher bounds a backup's size: one message under one nonce.
TEST(ProtectedBackupFormatTest, PlaintextPastSixtyFourMebibytesIsReadUpToTheCipherLimit) {
  // Builds only the part up to the end of the header, so sizes of many gibibytes can be tried
  // without any ciphertext. The padding also brings the header to the greatest length allowed.
  const auto prefixFor = [](const std::string& plaintextBytes) {
    QByteArray header = replaced("\"plaintextBytes\":100", ("\"plaintextBytes\":" + plaintextBytes).c_str());
    header.append(QByteArray(format::kMaxHeaderBytes - header.size(), ' '));  // JSON white space
    return format::prefixOf(header);
  };
  const auto readsPrefix = [](const QByteArray& prefix) {
    QBuffer in;
    in.setData(prefix);
    in.open(QIODevice::ReadOnly);
    return format::readPrefix(in);
  };
  // 67108865 is 64 MiB plus one byte.
  EXPECT_EQ(readsPrefix(prefixFor("67108865")).header.plaintextBytes, 67108865);
  // 68719476704 is 2^36 - 32, the most bytes AES-GCM can encrypt in one message. One more is
  // refused below.
  const format::Layout largest = readsPrefix(prefixFor("68719476704"));
  EXPECT_EQ(largest.header.plaintextBytes, format::kMaxPlaintextBytes);
  EXPECT_EQ(largest.headerBytes, 2048);
  EXPECT_EQ(largest.prefix, prefixFor("68719476704"));
  EXPECT_THROW(readsPrefix(prefixFor("68719476705")), ProtectedBackupException);
  // The header is announced as 2048 bytes, but the device ends after 2047.
  EXPECT_THROW(readsPrefix(prefixFor("67108865").chopped(1)), ProtectedBackupException);
}

// The streams write and read the very bytes of the whole-buffer form, so
// files of either kind read with the other.
TEST(ProtectedBackupFormatTest, StreamsWriteAndReadTheSameFilesChunkByChunk) {
  const SecretBuffer key = secretOf(countingBytes(32));
  const int chunk = static_cast<int>(format::kChunkBytes);
  // Sizes on both sides of a chunk boundary: less than a chunk, exactly one, one byte into the
  // second, and two chunks with a short third.
  for (const int size : {100, chunk - 1, chunk, chunk + 1, 2 * chunk + 5}) {
    const QByteArray plaintext = sqlitePlaintext(size);
    // The header has a fixed salt, nonce and time, so the stream has to reproduce these bytes
    // exactly.
    const QByteArray whole = format::seal(fixedHeader(size), secretOf(plaintext), key);

    QBuffer source;
    source.setData(plaintext);
    source.open(QIODevice::ReadOnly);
    QBuffer sealed;
    sealed.open(QIODevice::WriteOnly);
    std::vector<std::int64_t> sealing;
    format::sealStream(fixedHeader(size), source, key, sealed, [&](std::int64_t done, std::int64_t total) {
      EXPECT_EQ(total, size);
      sealing.push_back(done);
    });
    ASSERT_EQ(sealed.data(), whole) << size;
    EXPECT_EQ(sealing.front(), 0);
    EXPECT_EQ(sealing.back(), size);
    // One report of 0 at the start and one after each chunk, the last possibly short. For 2 *
    // chunk + 5 bytes the division rounds up to 3, which makes 4 reports.
    EXPECT_EQ(sealing.size(), static_cast<std::size_t>((size + chunk - 1) / chunk + 1));

    QBuffer in;
    in.setData(whole);
    in.open(QIODevice::ReadOnly);
    const format::Layout layout = format::readPrefix(in);
    // The layout keeps the prefix bytes exactly as they were read, and openStream gets them from
    // there, as the device has already moved past them.
    EXPECT_EQ(layout.prefix, whole.left(layout.prefixBytes()));
    QBuffer opened;
    opened.open(QIODevice::WriteOnly);
    format::openStream(in, layout, key, opened);
    EXPECT_EQ(opened.data(), plaintext) << size;
  }
}

TEST(ProtectedBackupFormatTest, StreamsRefuseChangedShortLongAndMislabelledInput) {
  const SecretBuffer key = secretOf(countingBytes(32));
  const QByteArray plaintext = sqlitePlaintext(3000);
  const QByteArray file = format::seal(fixedHeader(3000), secretOf(plaintext), key);
  QByteArray changedTag = file;
  changedTag[file.size() - 1] = static_cast<char>(changedTag[file.size() - 1] ^ 0x01);
  QByteArray changedText = file;
  // 100 bytes from the end lies before the 16-byte tag and so inside the 3000 bytes of ciphertext.
  changedText[file.size() - 100] = static_cast<char>(changedText[file.size() - 100] ^ 0x01);
  const std::pair<const char*, QByteArray> cases[] = {
      {"changed tag", changedTag},
      {"changed ciphertext", changedText},
      {"one byte short", file.chopped(1)},
      {"one byte long", file + QByteArray(1, '\0')},
  };
  for (const auto& [what, bytes] : cases) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QBuffer opened;
    opened.open(QIODevice::WriteOnly);
    // readPrefix stops at the end of the header and does not look at what follows, so a file one
    // byte too short or too long is left for openStream to refuse.
    EXPECT_THROW(format::openStream(in, format::readPrefix(in), key, opened), ProtectedBackupException) << what;
  }

  // The plaintext must be exactly as long as the header says.
  for (const int size : {2999, 3001}) {
    QBuffer source;
    source.setData(sqlitePlaintext(size));
    source.open(QIODevice::ReadOnly);
    QBuffer sealed;
    sealed.open(QIODevice::WriteOnly);
    EXPECT_THROW(format::sealStream(fixedHeader(3000), source, key, sealed), ProtectedBackupException) << size;
  }
}

TEST(ProtectedBackupFormatTest, HeaderRefusals) {
  struct Case {
    const char* what;
    QByteArray header;
  };
  // The filler ciphertext stays at 100 bytes, as the headers with that field say, so the sizes do
  // not cause the refusal. Several cases mean the same value in another spelling, such as 1.0 for
  // 1, 6e5 for 600000 or +00:00 for Z, and are still refused: one value has one accepted form.
  const std::vector<Case> cases = {
      {"tenth member", replaced("{\"format\":1,", "{\"format\":1,\"extra\":0,")},
      {"missing member", replaced(",\"kdf\":\"PBKDF2-SHA256\"", "")},
      {"repeated member", replaced("{\"format\":1,", "{\"format\":1,\"format\":1,")},
      {"format 1.0", replaced("\"format\":1,", "\"format\":1.0,")},
      {"format 2", replaced("\"format\":1,", "\"format\":2,")},
      {"schema 0", replaced("\"schema\":9", "\"schema\":0")},
      {"a newer schema",
       replaced("\"schema\":9", ("\"schema\":" + QByteArray::number(format::kMaxSchema + 1)).constData())},
      {"schema as text", replaced("\"schema\":9", "\"schema\":\"9\"")},
      {"iterations 599999", replaced("600000", "599999")},
      {"iterations 600001", replaced("600000", "600001")},
      {"iterations with exponent", replaced("600000", "6e5")},
      {"other cipher", replaced("AES-256-GCM", "AES-128-GCM")},
      {"other kdf", replaced("PBKDF2-SHA256", "PBKDF2-SHA512")},
      {"numeric zero offset", replaced("06:00:00.000Z", "06:00:00.000+00:00")},
      {"no fraction", replaced("06:00:00.000Z", "06:00:00Z")},
      {"six digits ending in zeros", replaced("06:00:00.000Z", "06:00:00.000000Z")},
      {"wall clock", replaced("06:00:00.000Z", "06:00:00.000")},
      {"salt without padding", replaced("Hh8=\"", "Hh8\"")},
      {"salt of 31 bytes",
       replaced("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==")},
      {"nonce of 11 bytes", replaced("AAECAwQFBgcICQoL", "AAECAwQFBgcICQo=")},
      {"nonce in URL-safe Base64", replaced("AAECAwQFBgcICQoL", "AAECAwQFBgcICQo-")},
      {"array", QByteArray("[1,2]")},
      {"trailing text", QByteArray(kValidHeader) + "x"},
      {"byte-order mark", QByteArray("\xEF\xBB\xBF") + kValidHeader},
      {"malformed UTF-8", replaced("AES-256-GCM", "AES-256-GCM\xC3")},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(format::readLayout(fileWithHeader(c.header)), ProtectedBackupException) << c.what;
  }
}

TEST(ProtectedBackupFormatTest, HeaderMembersMayComeInAnyOrder) {
  // Takes the first member out and puts it back before the closing brace, which occurs only once
  // in the header. All nine members are still there, in a different order.
  const QByteArray reordered = replaced("{\"format\":1,\"schema\":9,", "{\"schema\":9,").replace("}", ",\"format\":1}");
  EXPECT_EQ(format::readLayout(fileWithHeader(reordered)).header.schema, 9);
}

TEST(ProtectedBackupFormatTest, SecureRandomGivesFreshBytes) {
  EXPECT_EQ(format::secureRandom(32).size(), 32);
  // Two equal draws of 32 random bytes have a chance of 1 in 2^256, so this does not fail by
  // accident.
  EXPECT_NE(format::secureRandom(32), format::secureRandom(32));
}

}  // namespace protected_backup_format_test
}  // namespace carvelo
