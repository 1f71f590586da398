#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace carvelo {

// Hands a finished document to the user. Both operations run on the UI
// thread and return once the user's dialog has closed (and, for save, the
// write has finished). Platform failures propagate as exceptions; the
// exporter shows nothing itself, callers pick their own message.
class DocumentExporter {
 public:
  virtual ~DocumentExporter() = default;

  // True once every byte is at the chosen place; false when the user
  // dismissed the dialog (nothing written). `extension` has no dot: "pdf".
  virtual bool save(const QByteArray& bytes, const QString& suggestedFileName, const QString& extension) = 0;

  // The same for a finished document in the file at `sourcePath`, copied in
  // bounded chunks however large it is; the source stays as it was.
  virtual bool saveFile(const QString& sourcePath, const QString& suggestedFileName, const QString& extension) = 0;

  // True when the print service took the job; false when the user cancelled.
  // Throws StateError with "No compatible print service is available. Export
  // the PDF instead." when nothing can print, before any dialog shows.
  virtual bool printPdf(const QByteArray& bytes, const QString& documentName) = 0;
};

using DocumentExporterPtr = std::shared_ptr<DocumentExporter>;

}  // namespace carvelo
