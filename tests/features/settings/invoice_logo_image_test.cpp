/*
 * Checks how a chosen image file becomes the stored invoice logo: the declared size is tested
 * first, then the bytes are read, judged by format and dimensions, scaled to fit and encoded as
 * PNG. The helpers produce images in memory and turn a refusal into its message, so no files are
 * needed.
 */
#include "features/settings/invoice_logo_image.h"

#include "core/records/business_ledger.h"
#include "core/support/errors.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace carvelo {
namespace invoice_logo_image_test {

QByteArray encoded(QSize size, const char* format) {
  // RGB32 has no alpha channel, so the same picture can be written as JPEG too.
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Bytes that can't be read as PNG leave a null image, whose size is 0 by 0 and so matches no
// expected row.
QSize pngSize(const QByteArray& png) {
  QImage image;
  image.loadFromData(png, "PNG");
  return image.size();
}

// The size is passed apart from the bytes, so a test can claim a large file without creating one.
// Exceptions other than CarveloError are not caught and fail the test.
QString refusalOf(qint64 size, const QByteArray& bytes) {
  try {
    processInvoiceLogo(size, [&] { return bytes; });
  } catch (const CarveloError& e) {
    return e.message();
  }
  return QStringLiteral("accepted");
}

class InvoiceLogoImageTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureWidgetApplication(); }
};

// The longer side is brought down to 256 and the other follows, rounded down but at least 1: 600 *
// 256 / 1000 = 153.6 gives 153, and 1 * 256 / 4096 gives 1 instead of 0. Images that already fit
// are not enlarged.
TEST_F(InvoiceLogoImageTest, TargetSizes) {
  const struct {
    QSize source, target;
  } cases[] = {
      {{4096, 1}, {256, 1}},    {{1000, 600}, {256, 153}}, {{300, 300}, {256, 256}},
      {{256, 100}, {256, 100}}, {{1, 4096}, {1, 256}},     {{1, 1}, {1, 1}},
  };
  for (const auto& row : cases) EXPECT_EQ(invoiceLogoTargetSize(row.source), row.target) << row.source.width();
}

TEST_F(InvoiceLogoImageTest, ScalesPngAndJpegIntoStoredPng) {
  const struct {
    QSize source;
    const char* format;
    QSize stored;
  } cases[] = {{{1000, 600}, "PNG", {256, 153}}, {{300, 300}, "JPG", {256, 256}}, {{256, 100}, "PNG", {256, 100}}};
  for (const auto& row : cases) {
    const QByteArray file = encoded(row.source, row.format);
    const QByteArray png = processInvoiceLogo(file.size(), [&] { return file; });
    EXPECT_TRUE(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) << row.format;
    EXPECT_EQ(pngSize(png), row.stored) << row.format;
    // The result must also survive the way it is stored, as Base64 text that decodeInvoiceLogo()
    // accepts.
    EXPECT_TRUE(decodeInvoiceLogo(QString::fromLatin1(png.toBase64())).has_value()) << row.format;
  }
}

TEST_F(InvoiceLogoImageTest, OversizedFileIsRefusedBeforeItIsRead) {
  // Set only inside the reader callback, so it tells whether the bytes were ever requested.
  bool read = false;
  EXPECT_THROW(processInvoiceLogo(kLogoFileMaxBytes + 1,
                                  [&] {
                                    read = true;
                                    return QByteArray();
                                  }),
               FormatError);
  EXPECT_FALSE(read);
  EXPECT_EQ(refusalOf(kLogoFileMaxBytes + 1, {}), QStringLiteral("Choose an image smaller than 2 MB."));
  // Exactly 2 MB is read (and then judged by its content).
  const QByteArray small = encoded({10, 10}, "PNG");
  EXPECT_EQ(refusalOf(kLogoFileMaxBytes, small), QStringLiteral("accepted"));
}

TEST_F(InvoiceLogoImageTest, RefusesSidesOutsideTheLimitsAndOtherFormats) {
  // 4097 is one pixel past the limit. The declared size of 0 passes the size check, so the content
  // decides.
  EXPECT_EQ(refusalOf(0, encoded({4097, 10}, "PNG")),
            QStringLiteral("Logo dimensions must be between 1 and 4096 pixels."));
  // A well-formed BMP is refused for its format; bytes that are no image need only be refused,
  // with whatever message.
  EXPECT_EQ(refusalOf(0, encoded({20, 20}, "BMP")), QStringLiteral("Unsupported image format."));
  EXPECT_NE(refusalOf(0, QByteArray("not an image at all")), QStringLiteral("accepted"));
}

}  // namespace invoice_logo_image_test
}  // namespace carvelo
