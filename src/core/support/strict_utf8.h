#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace carvelo {

// Decodes bytes that came from outside (files, locations, channel messages)
// in one stateless pass: a sequence cut off at the end is malformed like any
// other, never held back as state and dropped, and a leading byte-order mark
// stays a character. Nothing when the bytes are not UTF-8.
std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes);

// Whether every byte is below 0x80.
bool isAscii(QByteArrayView bytes);

// Appends the decoded bytes to `text`; false, leaving `text` as it was,
// when they are not UTF-8.
bool appendUtf8Strictly(QString& text, QByteArrayView bytes);

}  // namespace carvelo
