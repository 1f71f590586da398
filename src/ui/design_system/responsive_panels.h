#pragma once

#include "ui/design_system/presentation.h"

#include <utility>

namespace carvelo {

class PairLayout;

struct PanelRules {
  int firstFlex = 1;
  int secondFlex = 1;
  double firstMinimumWidth = 0;
  double secondMinimumWidth = 0;
};

// Each panel's share of a row of this width (16 points go between them).
std::pair<double, double> panelShares(double width, const PanelRules& rules);
// Side by side when both shares reach their minimums times the text scale
// clamped to 1 .. 1.5.
bool panelsSideBySide(double width, const PanelRules& rules, double textScale);

// Two panels side by side when both fit, else the first above the second.
class ResponsivePanels : public PresentationAwareWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 16;

  ResponsivePanels(QWidget* first, QWidget* second, PanelRules rules, QWidget* parent = nullptr);

  bool isSideBySide() const;
  QWidget* first() const { return first_; }
  QWidget* second() const { return second_; }

 protected:
  void presentationChanged() override;

 private:
  QWidget* first_;
  QWidget* second_;
  PanelRules rules_;
  PairLayout* layout_;
};

}  // namespace carvelo
