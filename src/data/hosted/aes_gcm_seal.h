#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace carvelo {

inline constexpr qsizetype kSealKeyBytes = 32;

// `count` bytes from the system's random source; a StateError when it has none.
QByteArray randomBytes(qsizetype count);

// AES-256-GCM under a 32-byte key with a fresh random nonce: a version
// byte, the 12-byte nonce, the ciphertext and the 16-byte tag. `associated`
// is authenticated, not stored: opening needs the same bytes.
QByteArray sealBytes(QByteArrayView key, QByteArrayView plaintext, QByteArrayView associated);

// The plaintext of sealed bytes, or nothing when they are not of that form
// or fail to authenticate under the key and associated data.
std::optional<QByteArray> openSealedBytes(QByteArrayView key, QByteArrayView sealed, QByteArrayView associated);

}  // namespace carvelo
