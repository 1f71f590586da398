#pragma once

#include "data/export/document_export_platform.h"

#include <memory>

namespace carvelo {

// The desktop's save dialog; appends the group's extension to a typed name
// that lacks it.
class PlatformSaveFileDialog : public SaveFileDialog {
 public:
  std::optional<QString> chooseSaveLocation(const FileTypeGroup& group, const QString& suggestedFileName) override;
};

// The system's printers through Qt Print Support. It can print while at
// least one printer is installed; the finished PDF bytes are rendered page
// by page onto the chosen printer.
class PlatformPrintService : public PrintService {
 public:
  bool canPrint() override;
  bool print(const QString& jobName, const LayoutCallback& layout) override;
  std::optional<QString> pickPrinter() override;
  bool printTo(const QString& printer, const QString& jobName, const LayoutCallback& layout) override;
};

// The one print service of the application.
std::shared_ptr<PrintService> platformPrintService();

}  // namespace carvelo
