#pragma once

#include <QLabel>

namespace carvelo {

// One line of text that ends with an ellipsis when it does not fit; the
// whole text is then its tool tip and its accessible name.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

  void setFullText(const QString& text);
  bool isElided() const { return text() != fullText_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();

  QString fullText_;
};

}  // namespace carvelo
