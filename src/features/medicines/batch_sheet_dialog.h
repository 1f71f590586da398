#pragma once

#include "features/medicines/mobile_medicine_details_controller.h"

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;

namespace carvelo {

// The bottom sheet of one batch: its state as of the moment it opened, its
// latest movements and two ways on. A tap outside, Escape or the close
// button closes it; the two links close it before they navigate.
class BatchSheetDialog : public QDialog {
  Q_OBJECT

 public:
  BatchSheetDialog(const BatchSheet& sheet, std::function<void()> completeHistory, std::function<void()> adjust,
                   QWidget* parent = nullptr);

  QPushButton* adjustButton() const { return adjust_; }

  // Opens the sheet across the bottom of `over`'s window, 0.88 of its height.
  static BatchSheetDialog* open(QWidget* over, const BatchSheet& sheet, std::function<void()> completeHistory,
                                std::function<void()> adjust);

 private:
  QPushButton* complete_;
  QPushButton* adjust_;
};

}  // namespace carvelo
