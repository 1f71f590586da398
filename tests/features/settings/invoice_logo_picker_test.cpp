/*
 * Tests the logo picker widget with a fake file dialog and files in a temporary directory. A pick
 * goes from the dialog's path through the image processing to the change callback, which the
 * fixture records; the new value then has to come back through setValue(), as the owner would do
 * it. Failures show up in the error label and leave the record empty.
 */
#include "features/settings/invoice_logo_picker.h"

#include "features/settings/logo_file_dialog.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace carvelo {
namespace invoice_logo_picker_test {

// Returns the prepared path; an empty optional stands for a cancelled dialog.
class FakeLogoDialog : public LogoFileDialog {
 public:
  std::optional<QString> openLogoFile(QWidget*) override {
    ++opened;
    return next;
  }
  std::optional<QString> next;
  int opened = 0;
};

class InvoiceLogoPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    // A fatal failure in SetUp() keeps the test body from running without a usable directory.
    ASSERT_TRUE(dir_.isValid());
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    // The file closes when this function returns, so the bytes are written out before the picker
    // opens the path.
    QFile file(path);
    // The ASSERT macros work only in functions returning void, hence EXPECT here.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  static QByteArray image(QSize size, const char* format) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
  }

  std::unique_ptr<InvoiceLogoPicker> picker(const QString& value, bool enabled = true) {
    // The callback only records the text. It does not hand the value back to the picker, so a test
    // that wants the new logo shown must call setValue() itself.
    return std::make_unique<InvoiceLogoPicker>(
        value, [this](const QString& text) { changes.append(text); }, enabled, dialog);
  }

  QTemporaryDir dir_;
  std::shared_ptr<FakeLogoDialog> dialog = std::make_shared<FakeLogoDialog>();
  QStringList changes;
};

TEST_F(InvoiceLogoPickerTest, PickedJpegBecomesBase64Png) {
  dialog->next = writeFile(QStringLiteral("logo.jpg"), image({600, 300}, "JPG"));
  auto view = picker(QString());
  EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("No clinic logo selected."));
  EXPECT_TRUE(view->removeButton()->isHidden());
  view->chooseButton()->click();
  ASSERT_EQ(changes.size(), 1);
  // The input was a JPEG, so a PNG signature here means the picture was converted and not just
  // passed along.
  const QByteArray png = QByteArray::fromBase64(changes.front().toLatin1());
  EXPECT_TRUE(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
  EXPECT_TRUE(view->errorText().isEmpty());
  EXPECT_FALSE(view->isBusy());

  view->setValue(changes.front());
  EXPECT_FALSE(view->preview()->isHidden());
  EXPECT_EQ(view->preview()->accessibleName(), QStringLiteral("Selected clinic invoice logo"));
  EXPECT_FALSE(view->removeButton()->isHidden());
  view->removeButton()->click();
  // Removing the logo is reported as an empty text through the same callback as a pick.
  EXPECT_EQ(changes.back(), QString());
}

TEST_F(InvoiceLogoPickerTest, CancelClearsTheEarlierErrorAndChangesNothing) {
  // One pixel wider than the 4096 allowed, which gives a known error for the cancelled pick to
  // clear.
  dialog->next = writeFile(QStringLiteral("wide.png"), image({4097, 2}, "PNG"));
  auto view = picker(QString());
  view->pick();
  EXPECT_EQ(view->errorText(), QStringLiteral("Logo was not selected: Format error: Logo dimensions must be "
                                              "between 1 and 4096 pixels."));
  EXPECT_FALSE(view->errorLabel()->isHidden());
  // The next pick is cancelled: the old error disappears although no file was chosen, and no
  // change is reported.
  dialog->next.reset();
  view->pick();
  EXPECT_TRUE(view->errorText().isEmpty());
  EXPECT_TRUE(view->errorLabel()->isHidden());
  EXPECT_TRUE(changes.isEmpty());
}

TEST_F(InvoiceLogoPickerTest, UnreadableStoredValueAndNonImageFile) {
  // The .png name does not help: the content is what gets judged.
  dialog->next = writeFile(QStringLiteral("notes.png"), QByteArray("plain text"));
  // A stored value that can't be shown as a logo yields a status text, not an error, and picking
  // another file stays possible.
  auto view = picker(QStringLiteral("bm90IGEgcG5n"));
  EXPECT_EQ(view->statusLabel()->text(),
            QStringLiteral("The saved logo is unavailable. Invoices will use a text-only header."));
  view->pick();
  EXPECT_TRUE(view->errorText().startsWith(InvoiceLogoPicker::kErrorPrefix));
  EXPECT_TRUE(changes.isEmpty());
}

TEST_F(InvoiceLogoPickerTest, DisabledOwnerDisablesBothButtons) {
  auto view = picker(QStringLiteral("bm90IGEgcG5n"), false);
  EXPECT_FALSE(view->chooseButton()->isEnabled());
  EXPECT_FALSE(view->removeButton()->isEnabled());
  // The owner may change the flag after construction, for instance once a save has ended, and the
  // choose button must follow.
  view->setOwnerEnabled(true);
  EXPECT_TRUE(view->chooseButton()->isEnabled());
  EXPECT_EQ(view->chooseButton()->text(), QStringLiteral("Choose clinic logo"));
}

}  // namespace invoice_logo_picker_test
}  // namespace carvelo
