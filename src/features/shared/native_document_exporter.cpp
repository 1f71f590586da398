/*
 * Writes a document to a place the user picks, or hands a PDF to the print service. Both saves ask
 * the dialog first, then go through replaceAtomically(), which opens the target and commits it
 * only if the callback that fills it reports no reason for failure. Failures while writing leave
 * as StateError, so a false from a save means that no location was chosen.
 */
#include "features/shared/native_document_exporter.h"

#include "core/support/errors.h"
#include "features/shared/platform_document_dialogs.h"

#include <QFile>
#include <QSaveFile>

#include <functional>
#include <utility>

namespace carvelo {

NativeDocumentExporter::NativeDocumentExporter(std::shared_ptr<SaveFileDialog> dialog,
                                               std::shared_ptr<PrintService> printService)
    : dialog_(std::move(dialog)), printService_(std::move(printService)) {}

// For "pdf" this gives the label "PDF" and the single extension "pdf".
FileTypeGroup exportTypeGroup(const QString& extension) { return {extension.toUpper(), {extension}}; }

namespace {

// 1,048,576 bytes, which bounds the memory a copy takes: a file of 2.5 MiB passes through one
// buffer in pieces instead of being loaded whole.
constexpr qint64 kCopyChunkBytes = qint64(1) << 20;

// A failed write must never destroy the file the user chose to replace: the
// bytes go to a temporary file that only a complete commit renames.
// `write` returns the reason it failed, or nothing.
void replaceAtomically(const QString& path, const std::function<std::optional<QString>(QSaveFile&)>& write) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw StateError(file.errorString());
  if (const std::optional<QString> reason = write(file)) {
    // Discards the temporary file, so the old target stays. The reason is a copy of the text and
    // remains valid for the throw.
    file.cancelWriting();
    throw StateError(*reason);
  }
  // Errors in flushing or renaming show up only here, so a successful write() alone does not mean
  // the file was saved.
  if (!file.commit()) throw StateError(file.errorString());
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  replaceAtomically(path, [&bytes](QSaveFile& file) -> std::optional<QString> {
    // A short write counts as a failure too; the file would otherwise be committed truncated.
    if (file.write(bytes) != bytes.size()) return file.errorString();
    return std::nullopt;
  });
}

void copyFileAtomically(const QString& sourcePath, const QString& path) {
  QFile source(sourcePath);
  // Opened before the target, so an unreadable source throws before a temporary file exists.
  if (!source.open(QIODevice::ReadOnly)) throw StateError(source.errorString());
  replaceAtomically(path, [&source](QSaveFile& file) -> std::optional<QString> {
    QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
    for (;;) {
      const qint64 read = source.read(chunk.data(), chunk.size());
      // A negative count is a read error, whose text belongs to the source and not the target;
      // zero is the end of the file.
      if (read < 0) return source.errorString();
      if (read == 0) return std::nullopt;
      // Only the bytes just read are written, because the rest of the buffer is uninitialized or
      // left from the previous chunk.
      if (file.write(chunk.constData(), read) != read) return file.errorString();
    }
  });
}

bool NativeDocumentExporter::save(const QByteArray& bytes, const QString& suggestedFileName, const QString& extension) {
  const std::optional<QString> path = dialog_->chooseSaveLocation(exportTypeGroup(extension), suggestedFileName);
  // A missing path and an empty one both end the save before a file is touched.
  if (!path || path->isEmpty()) return false;
  writeFileAtomically(*path, bytes);
  return true;
}

bool NativeDocumentExporter::saveFile(const QString& sourcePath, const QString& suggestedFileName,
                                      const QString& extension) {
  const std::optional<QString> path = dialog_->chooseSaveLocation(exportTypeGroup(extension), suggestedFileName);
  if (!path || path->isEmpty()) return false;
  copyFileAtomically(sourcePath, *path);
  return true;
}

bool NativeDocumentExporter::printPdf(const QByteArray& bytes, const QString& documentName) {
  // The null test must come first, since the service may be absent. The callback below holds its
  // own copy of the bytes.
  if (!printService_ || !printService_->canPrint()) throw StateError(kNoPrintServiceText);
  // The document is final: every page format asked for gets the same bytes.
  return printService_->print(documentName, [bytes](const PrintPageFormat&) { return bytes; });
}

DocumentExporterPtr documentExporterProvider() {
  static const DocumentExporterPtr exporter =
      std::make_shared<NativeDocumentExporter>(std::make_shared<PlatformSaveFileDialog>(), platformPrintService());
  return exporter;
}

}  // namespace carvelo
