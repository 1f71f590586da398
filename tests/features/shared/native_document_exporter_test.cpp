/*
 * Checks how documents leave the app, by a save dialog or by a print service, with both replaced
 * by recording fakes. The exporter asks the dialog for a place and writes there; an empty answer
 * means cancelled and gives false, while a failed write throws and leaves the existing files as
 * they were. Printing first asks whether a service is available and then hands over a layout
 * callback that supplies the PDF bytes. Files are written into a temporary folder, so the tests
 * compare real contents.
 */
#include "features/shared/native_document_exporter.h"

#include "core/support/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace carvelo {
namespace native_document_exporter_test {

// Answers at once with whatever the test put in answer and records what it was shown. Left unset,
// the answer stands for a cancelled dialog.
class FakeSaveDialog : public SaveFileDialog {
 public:
  std::optional<QString> chooseSaveLocation(const FileTypeGroup& group, const QString& suggestedFileName) override {
    ++opened;
    shownGroup = group;
    shownName = suggestedFileName;
    return answer;
  }

  std::optional<QString> answer;
  int opened = 0;
  FileTypeGroup shownGroup;
  QString shownName;
};

// Calls the layout callback twice, for 595 by 842 and then 612 by 792, and keeps both results so
// that a test can compare them. The value of accept is what the user's decision returns.
class FakePrintService : public PrintService {
 public:
  bool canPrint() override { return available; }
  bool print(const QString& jobName, const LayoutCallback& layout) override {
    ++dialogs;
    shownJob = jobName;
    // The user changes paper once before deciding.
    laidOut << layout({595, 842}) << layout({612, 792});
    return accept;
  }
  // The exporter tests print only through the dialog, so these two overrides merely satisfy the
  // interface.
  std::optional<QString> pickPrinter() override { return std::nullopt; }
  bool printTo(const QString&, const QString&, const LayoutCallback&) override { return false; }

  bool available = true;
  bool accept = true;
  int dialogs = 0;
  QString shownJob;
  QList<QByteArray> laidOut;
};

QByteArray readAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// Returns void because ASSERT_TRUE can only be used in such a function. The file is closed when it
// goes out of scope, so the bytes are on disk before the exporter runs.
void writeText(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class NativeDocumentExporterTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::shared_ptr<FakeSaveDialog> dialog = std::make_shared<FakeSaveDialog>();
  std::shared_ptr<FakePrintService> printer = std::make_shared<FakePrintService>();
  // Built from the two fakes, so it has to be declared after them. The tests keep their own
  // pointers to the fakes to set answers and read what was recorded.
  NativeDocumentExporter exporter{dialog, printer};
};

TEST_F(NativeDocumentExporterTest, CancellingTheDialogWritesNothing) {
  EXPECT_FALSE(exporter.save("bytes", "CARVELO-stock.csv", "csv"));
  EXPECT_EQ(dialog->opened, 1);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(NativeDocumentExporterTest, SavingReplacesAnExistingFileWithExactlyTheBytes) {
  const QString path = dir.filePath("invoice.pdf");
  // 33 bytes against the 11 that replace them: writing over the old file without truncating it
  // would leave a tail that the comparison catches.
  writeText(path, "an older and much longer document");
  dialog->answer = path;
  // The length is given because the data holds a zero byte: 8 characters of header plus three raw
  // bytes make 11. Without it the array would end at the zero.
  const QByteArray bytes("%PDF-1.7\0\x01\xff", 11);
  EXPECT_TRUE(exporter.save(bytes, "CARVELO-INV-1.pdf", "pdf"));
  EXPECT_EQ(readAll(path), bytes);
  EXPECT_EQ(dialog->shownName, "CARVELO-INV-1.pdf");
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"invoice.pdf"}));
}

TEST_F(NativeDocumentExporterTest, AFailedWriteKeepsWhatWasThereAndFails) {
  // The chosen place is a directory holding a file: the write cannot happen.
  QDir(dir.path()).mkdir("taken.carvelobackup");
  const QString inside = dir.filePath("taken.carvelobackup/keep.txt");
  writeText(inside, "keep");
  dialog->answer = dir.filePath("taken.carvelobackup");
  EXPECT_THROW(exporter.save("new", "x.carvelobackup", "carvelobackup"), StateError);
  EXPECT_TRUE(QFileInfo(dir.filePath("taken.carvelobackup")).isDir());
  EXPECT_EQ(readAll(inside), "keep");

  // The second way to fail: the parent folder does not exist. The exporter has to throw and must
  // not create the folder.
  dialog->answer = dir.filePath("missing/folder/x.csv");
  EXPECT_THROW(exporter.save("new", "x.csv", "csv"), StateError);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

TEST_F(NativeDocumentExporterTest, SavingAFileCopiesItWholeAndKeepsTheSource) {
  const QString source = dir.filePath("scratch.carvelobackup");
  // Three mebibytes and 17 bytes, so a copy made in round blocks has to deal with a short last
  // one. The pattern changes from byte to byte, which makes shifted data visible.
  QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  writeText(source, bytes);
  const QString path = dir.filePath("chosen.carvelobackup");
  writeText(path, "an older backup");
  dialog->answer = path;
  EXPECT_TRUE(exporter.saveFile(source, "carvelo-1.carvelobackup", "carvelobackup"));
  EXPECT_EQ(dialog->shownGroup, (FileTypeGroup{"CARVELOBACKUP", {"carvelobackup"}}));
  EXPECT_EQ(readAll(path), bytes);
  EXPECT_EQ(readAll(source), bytes);

  // A source that cannot be read replaces nothing.
  EXPECT_THROW(exporter.saveFile(dir.filePath("absent"), "x.carvelobackup", "carvelobackup"), StateError);
  EXPECT_EQ(readAll(path), bytes);
  // With the answer cleared the dialog counts as cancelled, so a readable source still gives false
  // and no exception.
  dialog->answer.reset();
  EXPECT_FALSE(exporter.saveFile(source, "x.carvelobackup", "carvelobackup"));
}

TEST_F(NativeDocumentExporterTest, TheTypeGroupIsTheUpperCaseExtension) {
  struct Case {
    const char* extension;
    const char* label;
  };
  for (const Case& c : {Case{"pdf", "PDF"}, Case{"csv", "CSV"}, Case{"carvelobackup", "CARVELOBACKUP"}}) {
    SCOPED_TRACE(c.extension);
    // No answer is set, so the save ends as cancelled and its result is ignored; the group is
    // recorded before that.
    exporter.save("x", "name", c.extension);
    EXPECT_EQ(dialog->shownGroup, (FileTypeGroup{c.label, {c.extension}}));
  }
}

TEST_F(NativeDocumentExporterTest, WithoutAPrintServiceNoDialogOpens) {
  printer->available = false;
  try {
    exporter.printPdf("pdf", "CARVELO-INV-1.pdf");
    // Does not end the test, so the dialog count below is checked even when no exception came.
    ADD_FAILURE() << "printed";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "No compatible print service is available. Export the PDF instead.");
  }
  EXPECT_EQ(printer->dialogs, 0);
}

TEST_F(NativeDocumentExporterTest, PrintingHandsTheSameBytesForEveryPageFormat) {
  EXPECT_TRUE(exporter.printPdf("the pdf", "CARVELO-INV-1.pdf"));
  EXPECT_EQ(printer->shownJob, "CARVELO-INV-1.pdf");
  // One entry for each paper size the fake asked for: the PDF is passed on as it is, not laid out
  // again for the new format.
  EXPECT_EQ(printer->laidOut, (QList<QByteArray>{"the pdf", "the pdf"}));
  // Declining in the print dialog is reported as false, not as an exception, just like cancelling
  // a save.
  printer->accept = false;
  EXPECT_FALSE(exporter.printPdf("the pdf", "doc"));
}

}  // namespace native_document_exporter_test
}  // namespace carvelo
