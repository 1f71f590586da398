/*
 * Lets the user pick a logo file and reports it to the owner as Base64 text of a processed PNG.
 * Neither picking nor removing changes the shown value: the owner's callback is told, and the
 * widget shows the result once the owner hands it back through setValue. Busy state, error text
 * and the owner's enabled flag are plain members, and refresh() derives the look of the widgets
 * from them, so each change to one is followed by a refresh.
 */
#include "features/settings/invoice_logo_picker.h"

#include "core/records/business_ledger.h"
#include "features/settings/invoice_logo_image.h"
#include "features/settings/logo_file_dialog.h"
#include "features/shared/failure_sentences.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/typography.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <stdexcept>

namespace carvelo {

namespace {

constexpr int kPreviewSide = 88;

// Checks the error again after readAll(), because a read that fails midway still returns the bytes
// it got, and a truncated image must not pass for the file.
QByteArray readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
  return bytes;
}

}  // namespace

InvoiceLogoPicker::InvoiceLogoPicker(QString value, std::function<void(const QString&)> onChanged, bool enabled,
                                     std::shared_ptr<LogoFileDialog> dialog, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      onChanged_(std::move(onChanged)),
      ownerEnabled_(enabled),
      dialog_(std::move(dialog)) {
  setObjectName(QStringLiteral("invoice-logo-picker"));
  auto* title = new QLabel(QStringLiteral("Clinic invoice logo"));
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  auto* hint = new QLabel(QStringLiteral("Optional PNG or JPEG, up to 2 MB. Shown on your invoices."));
  hint->setWordWrap(true);

  preview_ = new QLabel;
  preview_->setObjectName(QStringLiteral("invoice-logo-preview"));
  preview_->setFixedSize(kPreviewSide, kPreviewSide);
  preview_->setAccessibleName(QStringLiteral("Selected clinic invoice logo"));
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("invoice-logo-status"));
  status_->setWordWrap(true);

  choose_ = new QPushButton;
  choose_->setObjectName(QStringLiteral("choose-clinic-logo"));
  setButtonKind(choose_, ButtonKind::outlined);
  setButtonIcon(choose_, QStringLiteral("image_outlined"));
  remove_ = new QPushButton(QStringLiteral("Remove clinic logo"));
  remove_->setObjectName(QStringLiteral("remove-clinic-logo"));
  setButtonKind(remove_, ButtonKind::text);
  applyButtonStyle(remove_, carveloDestructiveTextButtonStyle());
  connect(choose_, &QPushButton::clicked, this, &InvoiceLogoPicker::pick);
  connect(remove_, &QPushButton::clicked, this, [this] {
    // An empty string stands for no logo. The picker keeps showing the old one until the owner
    // passes the new value to setValue.
    if (onChanged_) onChanged_(QString());
  });

  errorLabel_ = new QLabel;
  errorLabel_->setObjectName(QStringLiteral("invoice-logo-error"));
  errorLabel_->setWordWrap(true);
  TextStyle errorStyle = textStyle(TextRole::bodyMedium);
  errorStyle.color = QColor::fromRgba(colors::error);
  applyTextStyle(errorLabel_, errorStyle);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(choose_);
  buttons->addWidget(remove_);
  buttons->addStretch();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(title);
  column->addWidget(hint);
  column->addWidget(preview_);
  column->addWidget(status_);
  column->addLayout(buttons);
  column->addWidget(errorLabel_);
  // Comes last because refresh() touches the labels and buttons made above, and it supplies the
  // initial text of the choose button.
  refresh();
}

void InvoiceLogoPicker::setValue(const QString& value) {
  if (value == value_) return;
  value_ = value;
  refresh();
}

void InvoiceLogoPicker::setOwnerEnabled(bool enabled) {
  ownerEnabled_ = enabled;
  refresh();
}

// Runs one pick from dialog to callback. A cancelled dialog leaves `failure` empty, so it ends
// with no error shown, and an error from an earlier attempt is cleared at the start.
void InvoiceLogoPicker::pick() {
  if (busy_ || !dialog_) return;
  busy_ = true;
  error_.clear();
  refresh();
  // The dialog runs its own event loop, and the callback is the owner's code, so this widget can
  // be deleted before either returns. The guarded pointer tells afterwards whether members may
  // still be touched.
  QPointer<InvoiceLogoPicker> self(this);
  QString failure;
  try {
    const std::optional<QString> path = dialog_->openLogoFile(this);
    if (path) {
      // The file is read through the callback, so one that is over the size limit is never loaded
      // into memory.
      const QByteArray png = processInvoiceLogo(QFileInfo(*path).size(), [&path] { return readWholeFile(*path); });
      if (self && onChanged_) onChanged_(QString::fromLatin1(png.toBase64()));
    }
  } catch (...) {
    // Kept in a local variable, since `error_` may no longer exist at this point.
    failure = kErrorPrefix + failureText(std::current_exception());
  }
  if (!self) return;
  error_ = failure;
  busy_ = false;
  refresh();
}

// Tells three cases without a preview apart: no value at all, a value that decodeInvoiceLogo
// rejects, and decoded bytes that do not load as a PNG. Each has its own status sentence.
void InvoiceLogoPicker::refresh() {
  const std::optional<QByteArray> png = decodeInvoiceLogo(value_);
  QPixmap pixmap;
  if (png && pixmap.loadFromData(*png, "PNG")) {
    preview_->setPixmap(pixmap.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    preview_->show();
    status_->hide();
  } else {
    preview_->clear();
    preview_->hide();
    status_->setText(png ? QStringLiteral("Logo unavailable \u2014 select another image.")
                     : value_.isEmpty()
                         ? QStringLiteral("No clinic logo selected.")
                         : QStringLiteral("The saved logo is unavailable. Invoices will use a text-only header."));
    status_->show();
  }
  const bool enabled = ownerEnabled_ && !busy_;
  choose_->setText(busy_ ? QStringLiteral("Opening image\u2026") : QStringLiteral("Choose clinic logo"));
  choose_->setEnabled(enabled);
  // Depends on the value and not on a working preview, so a saved logo that cannot be shown can
  // still be removed.
  remove_->setVisible(!value_.isEmpty());
  remove_->setEnabled(enabled);
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
}

}  // namespace carvelo
