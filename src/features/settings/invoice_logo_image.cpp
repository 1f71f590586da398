/*
 * Turns an encoded picture into a small PNG through checks ordered from cheap to costly: file
 * size, format, header dimensions, then decoding and encoding. The first check that fails ends the
 * work with a FormatError, and exceptions from the read callback pass through unchanged.
 */
#include "features/settings/invoice_logo_image.h"

#include "core/support/errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace carvelo {

QSize invoiceLogoTargetSize(QSize source) {
  const int width = source.width();
  const int height = source.height();
  const int longer = std::max(width, height);
  if (longer <= kLogoMaxSide) return source;
  const auto scale = [longer](int side) {
    // Multiplying in 64 bits before dividing keeps precision and cannot overflow. A 1024x512
    // source becomes 256x128; with 4096x4 the short side comes to 0 and is raised to 1.
    return std::clamp(static_cast<int>(static_cast<qint64>(side) * kLogoMaxSide / longer), 1, kLogoMaxSide);
  };
  return QSize(scale(width), scale(height));
}

QByteArray processInvoiceLogo(qint64 fileSize, const std::function<QByteArray()>& readAll) {
  if (fileSize > kLogoFileMaxBytes) throw FormatError(QStringLiteral("Choose an image smaller than 2 MB."));
  QByteArray encoded = readAll();
  QBuffer input(&encoded);
  input.open(QIODevice::ReadOnly);
  QImageReader reader(&input);
  // The content, not a file name, decides the format, so a renamed file is judged by its bytes.
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  const QByteArray format = reader.format();
  if (format.isEmpty()) throw FormatError(reader.errorString());
  if (format != "png" && format != "jpeg" && format != "jpg") {
    throw FormatError(QStringLiteral("Unsupported image format."));
  }
  // The dimensions come from the header, so an oversized picture is refused before its pixels are
  // decoded.
  const QSize size = reader.size();
  if (!size.isValid()) throw FormatError(reader.errorString());
  if (size.width() < 1 || size.height() < 1 || size.width() > kLogoSourceMaxSide ||
      size.height() > kLogoSourceMaxSide) {
    throw FormatError(QStringLiteral("Logo dimensions must be between 1 and 4096 pixels."));
  }
  const QSize target = invoiceLogoTargetSize(size);
  reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) throw FormatError(reader.errorString());
  if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

  QByteArray png;
  QBuffer output(&png);
  output.open(QIODevice::WriteOnly);
  if (!image.save(&output, "PNG")) png.clear();
  if (png.isEmpty() || png.size() > kLogoPngMaxBytes) {
    throw FormatError(QStringLiteral("The processed logo is too large. Choose a simpler image."));
  }
  return png;
}

}  // namespace carvelo
