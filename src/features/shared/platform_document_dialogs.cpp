/*
 * Connects saving and printing to Qt's dialogs and printers. print() lets the user choose in the
 * system dialog, while printTo() takes a printer's name, such as one from pickPrinter(). Both end
 * in printLaidOut(), which asks the callback for bytes to suit the printer's page and has them
 * painted. A dismissed dialog gives false or no value, whereas printing trouble throws.
 */
#include "features/shared/platform_document_dialogs.h"

#include "core/support/errors.h"
#include "features/shared/file_dialog_folder.h"
#include "features/shared/pdf_printing.h"
#include "features/shared/printer_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>

namespace carvelo {

namespace {

// The full page including its margins, in points: A4 gives about 595 x 842.
PrintPageFormat formatOf(const QPrinter& printer) {
  const QSizeF points = printer.pageLayout().fullRect(QPageLayout::Point).size();
  return {points.width(), points.height()};
}

// Sends what the layout gives for the printer's paper; the document is A4
// unless the user chose otherwise.
void printLaidOut(QPrinter& printer, const PrintService::LayoutCallback& layout) {
  printPdfPages(printer, layout(formatOf(printer)));
}

}  // namespace

std::optional<QString> PlatformSaveFileDialog::chooseSaveLocation(const FileTypeGroup& group,
                                                                  const QString& suggestedFileName) {
  // The label "PDF" with the extension "pdf" makes the filter "PDF (*.pdf)".
  QStringList patterns;
  for (const QString& extension : group.extensions) patterns << QStringLiteral("*.") + extension;
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Allows a name that does not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(group.label + QStringLiteral(" (") + patterns.join(u' ') + u')');
  if (!group.extensions.isEmpty()) dialog.setDefaultSuffix(group.extensions.first());
  FileDialogFolder folder;
  dialog.setDirectory(folder.start());
  dialog.selectFile(suggestedFileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // Reached only after a choice was accepted, so a cancelled dialog leaves the remembered folder
  // alone.
  folder.remember(chosen.first());
  return chosen.first();
}

// With no printer installed this is false, and NativeDocumentExporter::printPdf() throws before a
// dialog appears.
bool PlatformPrintService::canPrint() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

bool PlatformPrintService::print(const QString& jobName, const LayoutCallback& layout) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(jobName);
  // Set before the dialog opens, so that a page size picked there replaces it.
  printer.setPageSize(QPageSize(QPageSize::A4));
  QPrintDialog dialog(&printer, QApplication::activeWindow());
  // On a cancel the layout callback is not called.
  if (dialog.exec() != QDialog::Accepted) return false;
  printLaidOut(printer, layout);
  return true;
}

std::optional<QString> PlatformPrintService::pickPrinter() {
  PrinterPicker picker(QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName(),
                       QApplication::activeWindow());
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  return picker.chosen();
}

bool PlatformPrintService::printTo(const QString& printerName, const QString& jobName, const LayoutCallback& layout) {
  // Looked up by name on each call, since a printer picked earlier may be gone by now; an unknown
  // name gives a null info.
  const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
  if (info.isNull()) throw StateError(QStringLiteral("The printer \"%1\" is not available.").arg(printerName));
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setDocName(jobName);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printLaidOut(printer, layout);
  return true;
}

std::shared_ptr<PrintService> platformPrintService() {
  // Created on the first call and shared by later callers.
  static const std::shared_ptr<PrintService> service = std::make_shared<PlatformPrintService>();
  return service;
}

}  // namespace carvelo
