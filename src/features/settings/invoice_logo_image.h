#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>

namespace carvelo {

// Limits of the clinic's invoice logo.
inline constexpr qint64 kLogoFileMaxBytes = 2097152;
inline constexpr int kLogoSourceMaxSide = 4096;
inline constexpr int kLogoMaxSide = 256;
inline constexpr qint64 kLogoPngMaxBytes = 262144;

// The stored size of a logo of `source` size: unchanged up to 256 pixels a
// side, else the longer side brought to 256 (each side at least 1).
QSize invoiceLogoTargetSize(QSize source);

// Turns a picked PNG or JPEG file into the PNG bytes of the stored logo.
// `readAll` is called only when the size passes. FormatError for a file over
// 2 MB, sides outside 1 to 4096 or a result over 256 KiB; FormatError with
// the codec's words for anything that is no PNG or JPEG image or does not
// decode. Other image formats are refused even when Qt could read them.
QByteArray processInvoiceLogo(qint64 fileSize, const std::function<QByteArray()>& readAll);

}  // namespace carvelo
