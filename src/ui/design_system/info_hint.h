#pragma once

#include <QString>
#include <QWidget>

namespace carvelo {

// A small "About this" line whose message is its tool-tip.
class InfoHint : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kToolTipMaxWidth = 360;
  static constexpr int kTapShowMs = 10000;

  explicit InfoHint(const QString& message, const QString& label = QStringLiteral("About this"),
                    QWidget* parent = nullptr);

  QString message() const { return message_; }
  QString label() const { return label_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString message_;
  QString label_;
};

// The tool-tip text: the message, wrapped at most `kToolTipMaxWidth` wide.
QString infoHintToolTip(const QString& message, int naturalWidth);

}  // namespace carvelo
