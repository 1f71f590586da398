#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace carvelo {

// An indeterminate progress line: a short bar sliding along a track. It
// shows while the main thread is mostly waiting for a worker (a workspace
// read above all), so it costs that thread little: it repaints only itself,
// a frame every `kFrameMilliseconds`, and nothing while it is hidden.
class BusyIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameMilliseconds = 40;
  static constexpr int kFramesPerSweep = 40;

  explicit BusyIndicator(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  bool animating() const { return timer_.isActive(); }
  // Which of the sweep's frames is shown; `advance` asks for the next one.
  int frame() const { return frame_; }
  void advance();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  QBasicTimer timer_;
  int frame_ = 0;
};

}  // namespace carvelo
