#pragma once

#include "data/export/document_export_platform.h"

namespace carvelo {

// The desktop's save dialog; appends the group's extension to a typed name
// that lacks it.
class PlatformSaveFileDialog : public SaveFileDialog {
 public:
  std::optional<QString> chooseSaveLocation(const FileTypeGroup& group,
                                            const QString& suggestedFileName) override;
};

// Printing finished PDF bytes needs a PDF rasteriser in the build; without
// one this service reports that it cannot print, so callers offer the
// export instead of a dialog that could not deliver.
class PlatformPrintService : public PrintService {
 public:
  bool canPrint() override { return false; }
  bool print(const QString& jobName, const LayoutCallback& layout) override;
};

}  // namespace carvelo
