#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Reference keys name a record in a command's expected versions without
// revealing its id: the collection, ":" and the SHA-256 of the global id.
namespace carvelo::wire {

// The collection, ":" and sha256Hex of the global id's UTF-8 bytes.
QString referenceKey(QStringView collection, const QString& globalId);

// True for a wire collection, one ":" and exactly 64 lowercase hexadecimal
// digits; upper-case digits are not a reference key.
bool isReferenceKey(QStringView key);

}  // namespace carvelo::wire
