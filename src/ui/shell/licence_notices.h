#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QListWidget;
class QPlainTextEdit;

namespace carvelo {

// One component the program ships and the file of its licence under the
// program's assets.
struct LicenceNotice {
  QString component;
  QString licence;
  QString asset;
};

const QList<LicenceNotice>& licenceNotices();
// The shipped text, or a sentence saying it is missing.
QString licenceText(const LicenceNotice& notice);

// The program's own notices page: the components on the left, the chosen
// licence's full text on the right.
class LicenceNoticesDialog : public QDialog {
 public:
  static inline const QString kTitle = QStringLiteral("Open-source licences");

  explicit LicenceNoticesDialog(QWidget* parent = nullptr);

  void showNotice(int row);

 private:
  QListWidget* components_;
  QPlainTextEdit* text_;
};

}  // namespace carvelo
