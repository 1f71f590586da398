#include "ui/design_system/form_dialogs.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/typography.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace carvelo {

QFuture<bool> askToDiscard(QWidget* over, const QString& title, const QString& text, const QString& discardLabel,
                           const QString& keepLabel) {
  return askToConfirm(over, title, text, discardLabel, keepLabel, true, QStringLiteral("discard-question"));
}

QFuture<bool> acceptedAnswer(QDialog* dialog) {
  const DialogOutcome<bool> answer = dialogOutcome(dialog, false);
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [settle = answer.settle](int result) { settle(result == QDialog::Accepted); });
  return answer.future;
}

QFuture<bool> askToConfirm(QWidget* over, const QString& title, const QString& text, const QString& confirmLabel,
                           const QString& cancelLabel, bool destructive, const QString& name) {
  auto* dialog = new QDialog(over);
  dialog->setObjectName(name);
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);

  auto* heading = new QLabel(title);
  applyTextStyle(heading, textStyle(TextRole::titleLarge));
  auto* content = new QLabel(text);
  content->setWordWrap(true);
  // A sentence or two reads on a few lines, not a narrow column.
  const int room = over ? over->window()->width() - 96 : 400;
  content->setMinimumWidth(std::clamp(room, 0, 400));

  auto* keep = new QPushButton(cancelLabel);
  keep->setObjectName(name + QStringLiteral("-keep"));
  setButtonKind(keep, ButtonKind::text);
  auto* discard = new QPushButton(confirmLabel);
  discard->setObjectName(name + QStringLiteral("-confirm"));
  setButtonKind(discard, ButtonKind::filled);
  if (destructive) applyButtonStyle(discard, carveloDestructiveButtonStyle());
  // Enter must not answer by accident.
  keep->setAutoDefault(false);
  discard->setAutoDefault(false);

  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(keep);
  actions->addWidget(discard);

  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(heading);
  layout->addWidget(content);
  layout->addLayout(actions);

  QObject::connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(discard, &QPushButton::clicked, dialog, &QDialog::accept);
  QFuture<bool> answer = acceptedAnswer(dialog);
  dialog->open();
  return answer;
}

namespace {

// Keeps a presented form dialog as tall as what it shows, so that a message
// shown after it opened (a refused save, a field's message among scrolled
// fields) comes into view instead of pushing the fields or buttons out of
// it: it grows, never shrinks, up to the room there is, and a bottom panel
// stays on its window's lower edge.
class FormDialogFit : public QObject {
 public:
  FormDialogFit(QDialog* dialog, QWidget* window, bool panel)
      : QObject(dialog), dialog_(dialog), window_(window), panel_(panel) {
    dialog->installEventFilter(this);
    // Fields that grow in a scroll area ask it for room, not the dialog.
    for (const QScrollArea* area : fieldAreas()) area->widget()->installEventFilter(this);
  }

  void fit() {
    QLayout* layout = dialog_->layout();
    if (!layout) return;
    layout->activate();
    int wanted =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog_->width()) : dialog_->sizeHint().height();
    // A scroll area's own size hint stays what its fields asked for at first.
    int hidden = 0;
    for (const QScrollArea* area : fieldAreas()) {
      const QWidget* fields = area->widget();
      const QWidget* view = area->viewport();
      const int needed =
          fields->hasHeightForWidth() ? fields->heightForWidth(view->width()) : fields->sizeHint().height();
      hidden += std::max(0, needed - view->height());
    }
    wanted = std::max(wanted, dialog_->height() + hidden);
    int height = std::max(dialog_->height(), wanted);
    if (panel_ && window_) {
      height = std::min(height, window_->height());
    } else if (const QScreen* screen = dialog_->screen()) {
      // The frame's title bar takes its share of the screen too.
      const int frame = dialog_->frameGeometry().height() - dialog_->height();
      height = std::min(height, screen->availableGeometry().height() - frame);
    }
    height = std::max(height, dialog_->minimumHeight());
    if (height != dialog_->height()) dialog_->resize(dialog_->width(), height);
    if (panel_ && window_) {
      dialog_->move(window_->mapToGlobal(QPoint(0, window_->height() - dialog_->height())));
    } else if (const QScreen* screen = dialog_->screen(); screen && dialog_->isVisible()) {
      const QRect room = screen->availableGeometry();
      const int below = dialog_->frameGeometry().bottom() - room.bottom();
      if (below > 0) dialog_->move(dialog_->x(), std::max(room.top(), dialog_->y() - below));
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest && !pending_) {
      pending_ = true;
      // Once every layout, the scroll areas' among them, has taken the change in.
      QTimer::singleShot(0, this, [this] {
        pending_ = false;
        fit();
      });
    }
    return false;
  }

 private:
  QList<QScrollArea*> fieldAreas() const {
    QList<QScrollArea*> areas = dialog_->findChildren<QScrollArea*>();
    areas.removeIf([](const QScrollArea* area) { return !area->widgetResizable() || !area->widget(); });
    return areas;
  }

  QDialog* dialog_;
  QPointer<QWidget> window_;
  bool panel_;
  bool pending_ = false;
};

}  // namespace

void presentFormDialog(QDialog* dialog, QWidget* context, int desktopWidth) {
  QWidget* window = context ? context->window() : nullptr;
  const bool mobile = CarveloPresentation::mobileOf(context);
  dialog->setModal(true);
  if (!mobile || !window) {
    const QMargins margins = dialog->layout() ? dialog->layout()->contentsMargins() : QMargins();
    dialog->setFixedWidth(desktopWidth + margins.left() + margins.right());
    auto* fitting = new FormDialogFit(dialog, window, false);
    dialog->open();
    fitting->fit();
    return;
  }
  // A bottom panel: as wide as the window and resting on its lower edge.
  dialog->setWindowFlag(Qt::FramelessWindowHint);
  dialog->setFixedWidth(window->width());
  auto* fitting = new FormDialogFit(dialog, window, true);
  dialog->open();
  dialog->adjustSize();
  fitting->fit();
}

QLabel* formErrorLine() {
  auto* line = new QLabel;
  line->setWordWrap(true);
  TextStyle style = textStyle(TextRole::bodyMedium);
  style.color = QColor::fromRgba(colors::error);
  applyTextStyle(line, style);
  line->hide();
  return line;
}

QProgressBar* busyBar(const QString& objectName) {
  auto* bar = new QProgressBar;
  bar->setObjectName(objectName);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  bar->setAccessibleName(QStringLiteral("Please wait"));
  return bar;
}

QProgressBar* savingBar() {
  auto* bar = new QProgressBar;
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(4);
  bar->hide();
  return bar;
}

}  // namespace carvelo
