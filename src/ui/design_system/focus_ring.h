#pragma once

#include <QObject>
#include <QPointer>

class QFocusFrame;
class QWidget;

namespace carvelo {

// A widget (or an ancestor) on a dark surface sets this property to true so
// the ring around its controls is drawn light.
inline constexpr const char* kLightFocusRingProperty = "carveloLightFocusRing";

// Shows where the keyboard is: a ring around the control that took the focus
// by Tab, Backtab or a shortcut. Text fields, combo boxes and spin boxes show
// their own focused border instead; a mouse click takes the ring away. The
// control is scrolled into view in every scroll area around it.
class FocusRing : public QObject {
 public:
  // Installs the one ring on the application; later calls do nothing.
  static void install();
  // The control the ring surrounds, or null.
  static QWidget* ringed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
  void ring(QWidget* widget);

  QPointer<QFocusFrame> frame_;
};

}  // namespace carvelo
