#pragma once

#include "data/export/document_export_platform.h"
#include "data/export/document_exporter.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace carvelo {

// The one exporter of the application: the save dialog, an atomic write of
// the bytes, and the print service. Platform failures propagate unchanged.
class NativeDocumentExporter : public DocumentExporter {
 public:
  static inline const QString kNoPrintServiceText =
      QStringLiteral("No compatible print service is available. Export the PDF instead.");

  NativeDocumentExporter(std::shared_ptr<SaveFileDialog> dialog, std::shared_ptr<PrintService> printService);

  bool save(const QByteArray& bytes, const QString& suggestedFileName, const QString& extension) override;
  bool saveFile(const QString& sourcePath, const QString& suggestedFileName, const QString& extension) override;
  bool printPdf(const QByteArray& bytes, const QString& documentName) override;

 private:
  std::shared_ptr<SaveFileDialog> dialog_;
  std::shared_ptr<PrintService> printService_;
};

// The type group of a save: the extension in capitals, accepting only it.
FileTypeGroup exportTypeGroup(const QString& extension);

// Replaces `path` with exactly `bytes`, or leaves whatever was there intact
// and throws StateError naming the platform's reason.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
// The same with the content of the file at `sourcePath`.
void copyFileAtomically(const QString& sourcePath, const QString& path);

// The constant exporter over the platform's dialog and print service; a
// root-scope override may hand screens another one.
DocumentExporterPtr documentExporterProvider();

}  // namespace carvelo
