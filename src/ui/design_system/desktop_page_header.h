#pragma once

#include "ui/design_system/presentation.h"

#include <QString>

class QLabel;

namespace carvelo {

class PairLayout;

// Whether the header's action stands beside its texts at this width.
bool desktopHeaderSideBySide(double width, double textScale);
// The action's width in a row: its preferred width, at most 42 %.
int desktopHeaderActionWidth(int width, int preferredWidth);

// Title and subtitle of a desktop page with its main action beside them,
// or under them when the width is short.
class DesktopPageHeader : public PresentationAwareWidget {
  Q_OBJECT

 public:
  static constexpr int kSideBySideFrom = 760;

  DesktopPageHeader(const QString& title, const QString& subtitle, QWidget* action = nullptr,
                    QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  QWidget* action() const { return action_; }
  // Hands the action back without a parent.
  QWidget* takeAction();
  bool isSideBySide() const;

 protected:
  void presentationChanged() override;

 private:
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* action_;
  PairLayout* pair_ = nullptr;
};

}  // namespace carvelo
