#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// Keys and scopes that name identifying values without revealing them: the SHA-256 of the values written as one
// compact JSON array of texts. Secure-store keys, notification scopes and the ledger's digest keys all follow it.
namespace carvelo {

// The 64 lowercase hexadecimal digits of the SHA-256 of the bytes.
QString sha256Hex(QByteArrayView bytes);

// The texts as a compact JSON array: no white space, characters as themselves, "/" not escaped; a lone
// surrogate is written as "?", as Qt encodes it in UTF-8, so no text fails.
QString compactJsonTextArray(const QStringList& texts);

// `prefix` followed by sha256Hex of compactJsonTextArray(values) in UTF-8.
QString digestKey(QStringView prefix, const QStringList& values);

}  // namespace carvelo
