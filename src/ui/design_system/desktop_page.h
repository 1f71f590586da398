#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;
class QScrollBar;

namespace carvelo {

// Outer spacing of a desktop page of this width (not scaled with text).
int desktopPageSpacing(int width);

// The desktop page frame: outer spacing, vertical scrolling with an
// always-visible scroll bar in the right margin, and the scroll offset kept in
// the page storage under "page-scroll-" and the page id.
class DesktopPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideFrom = 1100;

  DesktopPage(const QString& pageId, QWidget* child, QWidget* parent = nullptr);

  QString pageId() const { return pageId_; }
  // Shows another page in the same frame; a new id goes back to the top
  // once the next frame is drawn.
  void setPageId(const QString& pageId);
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  // Hands the child back without a parent.
  QWidget* takeChild();

  QScrollArea* scrollArea() const { return scroll_; }
  QScrollBar* scrollBar() const { return bar_; }
  int spacing() const { return spacing_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QString scrollKey() const;
  void restoreOffset();

  QString pageId_;
  QWidget* child_ = nullptr;
  QWidget* content_;
  QScrollArea* scroll_;
  QScrollBar* bar_;
  int spacing_ = 16;
  bool restored_ = false;
};

}  // namespace carvelo
