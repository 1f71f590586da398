#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QPdfDocument;
class QPdfView;
class QToolButton;

namespace carvelo {

inline const QString kPreviewUnreadableText = QStringLiteral("The PDF could not be opened for preview.");

// The on-screen preview of a finished PDF over the whole window: a top bar
// with the close button and the title, the pages below. It offers nothing
// else: printing and saving are the screen's own actions.
class InvoicePreviewDialog : public QDialog {
  Q_OBJECT

 public:
  // StateError kPreviewUnreadableText when the bytes are no PDF.
  InvoicePreviewDialog(const QByteArray& pdf, const QString& title, QWidget* parent = nullptr);

  QToolButton* closeButton() const { return close_; }
  QLabel* titleLabel() const { return title_; }
  QPdfView* view() const { return view_; }
  QPdfDocument* document() const { return document_; }

 private:
  QBuffer buffer_;
  QPdfDocument* document_;
  QToolButton* close_;
  QLabel* title_;
  QPdfView* view_;
};

// Shows the preview over the active window until the user closes it.
void showInvoicePreview(const QByteArray& pdf, const QString& title);

}  // namespace carvelo
