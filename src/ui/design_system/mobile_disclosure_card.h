#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace carvelo {

class PageStorageBucket;

// A card with one expandable tile: the title, and the child under it while
// expanded. The child stays alive while collapsed.
class MobileDisclosureCard : public QWidget {
  Q_OBJECT

 public:
  MobileDisclosureCard(const QString& title, QWidget* child, QWidget* parent = nullptr);

  bool isExpanded() const;
  void setExpanded(bool expanded);
  QPushButton* header() const { return header_; }
  QWidget* child() const { return child_; }

 signals:
  void expandedChanged(bool expanded);

 private:
  void showState();

  PageStorageBucket* bucket_;
  QPushButton* header_;
  QWidget* body_;
  QWidget* child_;
};

}  // namespace carvelo
