#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace carvelo {

// One file-type group of a save dialog: a label and its accepted extensions.
struct FileTypeGroup {
  QString label;
  QStringList extensions;

  friend bool operator==(const FileTypeGroup&, const FileTypeGroup&) = default;
};

// The operating system's save-file dialog. Absent when the user dismissed it.
class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  virtual std::optional<QString> chooseSaveLocation(const FileTypeGroup& group, const QString& suggestedFileName) = 0;
};

// Page size and orientation the print dialog settled on; the exporter never
// lays a document out again, so it only passes this through.
struct PrintPageFormat {
  double widthPoints = 0;
  double heightPoints = 0;
};

// The system print service.
class PrintService {
 public:
  // Gives the document for the chosen page format; may be called again when
  // the user changes paper.
  using LayoutCallback = std::function<QByteArray(const PrintPageFormat& format)>;

  virtual ~PrintService() = default;
  virtual bool canPrint() = 0;
  // Through the system print dialog: true when the job was accepted, false
  // when the user cancelled.
  virtual bool print(const QString& jobName, const LayoutCallback& layout) = 0;
  // The printer the user picked, or none when the picker was dismissed.
  virtual std::optional<QString> pickPrinter() = 0;
  // Straight to the named printer, without a dialog; true when it took the job.
  virtual bool printTo(const QString& printer, const QString& jobName, const LayoutCallback& layout) = 0;
};

}  // namespace carvelo
