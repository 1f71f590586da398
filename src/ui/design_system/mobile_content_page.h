#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;

namespace carvelo {

// The mobile page frame: a vertical scroll view with phone padding whose
// offset is kept in the page storage under "mobile-page-" and the page id.
class MobileContentPage : public QWidget {
  Q_OBJECT

 public:
  MobileContentPage(const QString& pageId, QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  QWidget* takeChild();
  QScrollArea* scrollArea() const { return scroll_; }

 private:
  QString storageKey() const { return QStringLiteral("mobile-page-") + pageId_; }

  QString pageId_;
  QWidget* child_;
  QScrollArea* scroll_;
};

}  // namespace carvelo
