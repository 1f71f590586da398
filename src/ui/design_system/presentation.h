#pragma once

#include <QEvent>
#include <QWidget>

namespace carvelo {

// The marker above every page that tells whether the phone-sized
// presentation is in use. Widgets below it read the flag with `mobileOf`.
class CarveloPresentation : public QWidget {
  Q_OBJECT

 public:
  explicit CarveloPresentation(bool mobile, QWidget* parent = nullptr);

  bool mobile() const { return mobile_; }
  // Dependents hear of it only when the flag really changes.
  void setMobile(bool mobile);

  // The content shown under the marker (owned; replaces the previous one).
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  // The flag of the nearest marker above `context`; false without one.
  static bool mobileOf(const QWidget* context);

 signals:
  void mobileChanged(bool mobile);

 private:
  bool mobile_;
  QWidget* child_ = nullptr;
};

// Width breakpoints follow the user's text size.
class DesktopLayout {
 public:
  // The text scale of the nearest scope above `context` set with
  // `setTextScale`; 1 without one (the default text size).
  static double textScale(const QWidget* context);
  // Makes `scope` and everything below it use `scale`.
  static void setTextScale(QWidget* scope, double scale);
};

// Sent to a subtree whose presentation flag or text scale changed.
QEvent::Type presentationChangeEvent();
void notifyPresentationChange(QWidget* root);

// A widget whose form depends on the presentation flag or the text scale of
// its surroundings: it re-reads both when it is placed, shown or told of a
// change, and calls `presentationChanged` only when one of them differs.
class PresentationAwareWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PresentationAwareWidget(QWidget* parent = nullptr);

  bool isMobile() const { return mobile_; }
  double textScale() const { return textScale_; }

 protected:
  bool event(QEvent* event) override;
  // Re-reads the surroundings now (also called once a subclass is built).
  void refreshPresentation();
  virtual void presentationChanged() {}

 private:
  bool mobile_ = false;
  double textScale_ = 1.0;
  bool read_ = false;
};

}  // namespace carvelo
