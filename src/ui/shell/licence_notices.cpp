/*
 * Lists the third-party components with their licences and shows the text of the chosen one in a
 * dialog. A fixed table names an asset file for each component; the dialog turns the table into
 * list rows, and a change of row loads that file into the text pane. The row number is the only
 * link between the list and the table, so both must keep the same order.
 */
#include "ui/shell/licence_notices.h"

#include "ui/design_system/brand_logo.h"
#include "ui/design_system/typography.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace carvelo {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<LicenceNotice>& licenceNotices() {
  static const QList<LicenceNotice> notices{
      {QStringLiteral("Inter typeface"), QStringLiteral("SIL Open Font License 1.1"), QStringLiteral("fonts/OFL.txt")},
      {QStringLiteral("Qt 6"), QStringLiteral("GNU LGPL version 3"), QStringLiteral("licenses/Qt.txt")},
      {QStringLiteral("SQLite"), QStringLiteral("Public domain"), QStringLiteral("licenses/SQLite.txt")},
      {QStringLiteral("OpenSSL 3"), QStringLiteral("Apache License 2.0"), QStringLiteral("licenses/OpenSSL.txt")},
      {QStringLiteral("JSON for Modern C++ (nlohmann-json)"), QStringLiteral("MIT License"),
       QStringLiteral("licenses/nlohmann-json.txt")},
      {QStringLiteral("QtKeychain"), QStringLiteral("BSD 2-Clause License"), QStringLiteral("licenses/qtkeychain.txt")},
  };
  return notices;
}

// Reads the file anew on each call. A failure comes back as ordinary text, so a caller can display
// the result without an error path but cannot tell the two apart.
QString licenceText(const LicenceNotice& notice) {
  QFile file(assetPath(notice.asset));
  if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
    return QStringLiteral("The licence text of %1 is missing from this installation.").arg(notice.component);
  }
  return QString::fromUtf8(file.readAll());
}

LicenceNoticesDialog::LicenceNoticesDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("licence-notices"));
  setWindowTitle(kTitle);
  resize(880, 600);

  auto* title = new QLabel(kTitle);
  applyTextStyle(title, textStyle(TextRole::titleLarge));
  auto* intro = new QLabel(QStringLiteral("CARVELO is built with these components. Choose one to read its licence."));
  intro->setWordWrap(true);

  components_ = new QListWidget;
  components_->setObjectName(QStringLiteral("licence-components"));
  components_->setAccessibleName(QStringLiteral("Components"));
  components_->setFixedWidth(280);
  for (const LicenceNotice& notice : licenceNotices()) {
    auto* item = new QListWidgetItem(notice.component + QLatin1Char('\n') + notice.licence);
    // Leaves the width to the list and gives each row a height for its two lines, component and
    // licence.
    item->setSizeHint(QSize(0, 52));
    components_->addItem(item);
  }
  text_ = new QPlainTextEdit;
  text_->setObjectName(QStringLiteral("licence-text"));
  text_->setAccessibleName(QStringLiteral("Licence text"));
  text_->setReadOnly(true);
  QFont mono(QStringLiteral("monospace"));
  // Steers Qt to a fixed-width font where no family is called "monospace".
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(12);
  text_->setFont(mono);
  // Connected before the first row is chosen at the end of the constructor, so that choice already
  // fills the text pane.
  connect(components_, &QListWidget::currentRowChanged, this, &LicenceNoticesDialog::showNotice);

  auto* body = new QHBoxLayout;
  body->addWidget(components_);
  body->addWidget(text_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // A Close button has the reject role, so the box reports it through rejected, not accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(12);
  column->addWidget(title);
  column->addWidget(intro);
  column->addLayout(body, 1);
  column->addWidget(buttons);
  components_->setCurrentRow(0);
}

// Qt reports row -1 when the list has no current item; the text shown last then stays.
void LicenceNoticesDialog::showNotice(int row) {
  if (row < 0 || row >= licenceNotices().size()) return;
  text_->setPlainText(licenceText(licenceNotices().at(row)));
  text_->moveCursor(QTextCursor::Start);
}

}  // namespace carvelo
