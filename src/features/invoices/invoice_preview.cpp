/*
 * Shows PDF bytes held in memory in a modal dialog. The constructor wraps the bytes in a buffer,
 * loads the document from it and throws before building any widget if that fails, so a dialog that
 * exists has readable pages. showInvoicePreview() creates the dialog, sizes it and blocks in its
 * event loop until it is closed.
 */
#include "features/invoices/invoice_preview.h"

#include "core/support/errors.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/typography.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvelo {

InvoicePreviewDialog::InvoicePreviewDialog(const QByteArray& pdf, const QString& title, QWidget* parent)
    : QDialog(parent), document_(new QPdfDocument(this)) {
  setObjectName(QStringLiteral("invoice-preview"));
  setWindowTitle(title);
  // The document reads from this device rather than from a copy, so the buffer is a member and
  // stays open while pages are drawn.
  buffer_.setData(pdf);
  buffer_.open(QIODevice::ReadOnly);
  document_->load(&buffer_);
  // A buffer allows random access, so load() has finished by now and the status is final. The
  // error reaches the caller of showInvoicePreview() before anything appears on screen.
  if (document_->status() != QPdfDocument::Status::Ready) throw StateError(kPreviewUnreadableText);

  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("invoice-preview-bar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 8, 16, 8);
  row->setSpacing(8);
  close_ = new QToolButton;
  close_->setObjectName(QStringLiteral("invoice-preview-close"));
  close_->setToolTip(QStringLiteral("Close PDF preview"));
  close_->setAccessibleName(QStringLiteral("Close PDF preview"));
  close_->setIcon(lineIcon(QStringLiteral("close"), 20, QColor::fromRgba(colors::ink)));
  close_->setIconSize(QSize(20, 20));
  close_->setAutoRaise(true);
  connect(close_, &QToolButton::clicked, this, &QDialog::accept);
  title_ = new QLabel(title);
  title_->setObjectName(QStringLiteral("invoice-preview-title"));
  applyTextStyle(title_, textStyle(TextRole::titleLarge));
  row->addWidget(close_);
  // The stretch gives the title the spare width and keeps the close button at its own size.
  row->addWidget(title_, 1);

  view_ = new QPdfView;
  view_->setObjectName(QStringLiteral("invoice-preview-pages"));
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setPageSpacing(16);
  view_->setDocument(document_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(bar);
  column->addWidget(view_, 1);
}

void showInvoicePreview(const QByteArray& pdf, const QString& title) {
  QWidget* window = QApplication::activeWindow();
  InvoicePreviewDialog dialog(pdf, title, window);
  // Full screen within the program: the dialog covers its window.
  if (window) {
    dialog.setGeometry(window->geometry());
  } else {
    // With no active window there is no geometry to copy, so a fixed size is used.
    dialog.resize(960, 720);
  }
  // Returns only after closing; the dialog lives on this stack frame and is destroyed right after.
  dialog.exec();
}

}  // namespace carvelo
