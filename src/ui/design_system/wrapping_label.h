#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

#include <array>
#include <cstddef>

namespace carvelo {

// A label whose text wraps at its width. A layout pass asks a wrapping
// label's height for a width several times (each enclosing layout for the
// least and the preferred height), and a plain label lays its text out anew
// for each; this one keeps the heights it measured for the last few widths
// while its text, font and spacing stay as they were.
class WrappingLabel : public QLabel {
 public:
  explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);

  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;

 private:
  // What a height depends on besides the width.
  struct Measure {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QFont font;
    Qt::Alignment alignment;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    int margin = 0;
    int indent = 0;
    int frame = 0;
    QMargins contents;
    QSize least;
    bool wraps = false;

    friend bool operator==(const Measure&, const Measure&) = default;
  };
  struct Height {
    int width = -1;
    int height = 0;
  };

  Measure measure() const;

  mutable Measure measured_;
  mutable std::array<Height, 4> heights_;
  mutable std::size_t nextHeight_ = 0;
};

}  // namespace carvelo
