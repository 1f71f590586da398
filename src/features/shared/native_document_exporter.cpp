#include "features/shared/native_document_exporter.h"

#include "core/models/errors.h"
#include "features/shared/platform_document_dialogs.h"

#include <QSaveFile>

#include <utility>

namespace carvelo {

NativeDocumentExporter::NativeDocumentExporter(std::shared_ptr<SaveFileDialog> dialog,
                                               std::shared_ptr<PrintService> printService)
    : dialog_(std::move(dialog)), printService_(std::move(printService)) {}

FileTypeGroup exportTypeGroup(const QString& extension) {
  return {extension.toUpper(), {extension}};
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  // A failed write must never destroy the file the user chose to replace:
  // the bytes go to a temporary file that only a complete commit renames.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw StateError(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw StateError(reason);
  }
  if (!file.commit()) throw StateError(file.errorString());
}

bool NativeDocumentExporter::save(const QByteArray& bytes, const QString& suggestedFileName,
                                  const QString& extension) {
  const std::optional<QString> path =
      dialog_->chooseSaveLocation(exportTypeGroup(extension), suggestedFileName);
  if (!path || path->isEmpty()) return false;
  writeFileAtomically(*path, bytes);
  return true;
}

bool NativeDocumentExporter::printPdf(const QByteArray& bytes, const QString& documentName) {
  if (!printService_ || !printService_->canPrint()) throw StateError(kNoPrintServiceText);
  // The document is final: every page format asked for gets the same bytes.
  return printService_->print(documentName, [bytes](const PrintPageFormat&) { return bytes; });
}

DocumentExporterPtr documentExporterProvider() {
  static const DocumentExporterPtr exporter = std::make_shared<NativeDocumentExporter>(
      std::make_shared<PlatformSaveFileDialog>(), std::make_shared<PlatformPrintService>());
  return exporter;
}

}  // namespace carvelo
