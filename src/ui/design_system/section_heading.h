#pragma once

#include "ui/design_system/presentation.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace carvelo {

class PairLayout;

// A section title with an optional text-button action at its end, which
// moves under the title when the width is short.
class SectionHeading : public PresentationAwareWidget {
  Q_OBJECT

 public:
  static constexpr int kStackBelow = 480;

  SectionHeading(const QString& title, std::optional<QString> actionLabel = std::nullopt,
                 std::function<void()> action = {}, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  // Null without an action label.
  QPushButton* actionButton() const { return button_; }
  bool isStacked() const;

 protected:
  void presentationChanged() override;

 private:
  QLabel* title_;
  QPushButton* button_ = nullptr;
  PairLayout* layout_ = nullptr;
};

// Whether the action stands under the title at this width.
bool sectionHeadingStacks(double width, double textScale);

}  // namespace carvelo
