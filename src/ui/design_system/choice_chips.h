#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QPushButton;

namespace carvelo {

class FlowLayout;

// A wrapping row of choices with exactly one selected: choice chips, or
// the compact segments of a segmented button. Every click is reported, the
// selected choice included, and the selection follows the owner's state.
class ChoiceChips : public QWidget {
  Q_OBJECT

 public:
  enum class Look { chips, segments };

  ChoiceChips(const QStringList& labels, int selected, Look look = Look::chips, QWidget* parent = nullptr);

  int selected() const { return selected_; }
  void setSelected(int index);
  Look look() const { return look_; }
  void setLook(Look look);
  QPushButton* chip(int index) const { return buttons_.value(index); }
  int count() const { return static_cast<int>(buttons_.size()); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void chosen(int index);

 private:
  QList<QPushButton*> buttons_;
  QButtonGroup* group_;
  FlowLayout* flow_;
  int selected_;
  Look look_;
};

}  // namespace carvelo
