#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace carvelo {

// The text split into at most `maxLines` lines of `width`, the last one
// ending in an ellipsis when the text is longer.
QStringList elideToLines(const QString& text, const QFont& font, int width, int maxLines);

// The centred, at most two-line text of the strip.
class StatusStripText : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 2;

  explicit StatusStripText(QString text, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  // The lines shown at the current width.
  QStringList lines() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// The band above every page while the workspace is offline or read-only:
// grey with a cloud-off mark when offline, amber otherwise.
class StatusStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kOfflineBackground = 0xFFECEFF3;
  static constexpr QRgb kReadOnlyBackground = 0xFFFFE7B0;
  static constexpr QRgb kTextColor = 0xFF2B2F36;

  StatusStrip(bool offline, const QString& text, QWidget* parent = nullptr);

  bool offline() const { return offline_; }
  StatusStripText* textWidget() const { return text_; }
  // The cloud-off mark; null unless offline.
  QWidget* icon() const { return icon_; }

 private:
  bool offline_;
  StatusStripText* text_;
  QWidget* icon_ = nullptr;
};

}  // namespace carvelo
