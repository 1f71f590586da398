/*
 * Lays out the details of one batch and shows them as a pop-up along the bottom edge of a window.
 * The constructor turns the sheet's values into labels, with the title and close button fixed
 * above a scrolling body. open() then sets the window flags, size and place before showing it. The
 * two action buttons close the sheet first and run their callback afterwards.
 */
#include "features/medicines/batch_sheet_dialog.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/divider_line.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/mobile_value_row.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvelo {

BatchSheetDialog::BatchSheetDialog(const BatchSheet& sheet, std::function<void()> completeHistory,
                                   std::function<void()> adjust, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("batch-sheet"));
  setWindowTitle(sheet.title);
  auto* title = new QLabel(sheet.title);
  title->setObjectName(QStringLiteral("batch-sheet-title"));
  applyTextStyle(title, textStyle(TextRole::headlineSmall));
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("batch-sheet-close"));
  close->setIcon(lineIcon(QStringLiteral("close"), 20, QColor::fromRgba(colors::ink)));
  close->setToolTip(QStringLiteral("Close batch details"));
  close->setAccessibleName(QStringLiteral("Close batch details"));
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  auto* top = new QHBoxLayout;
  top->addWidget(title, 1);
  top->addWidget(close);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(new StatusBadge(sheet.status, sheet.statusColor), 0, Qt::AlignLeft);
  for (const auto& [label, value] : sheet.rows) column->addWidget(new MobileValueRow(label, value));
  column->addWidget(dividerLine());
  column->addWidget(new SectionHeading(QStringLiteral("Related stock movements")));
  // The note stands in for the list: with no movements the loop below adds nothing.
  if (sheet.movements.isEmpty()) {
    column->addWidget(paragraphLabel(QStringLiteral("No stock movements; opening stock is shown in medicine history."),
                                     QStringLiteral("batch-sheet-no-movements")));
  }
  // A movement is a list of text lines shown as one paragraph, so three strings give three lines.
  // The paragraphs share one object name, so a lookup by name must expect several.
  for (const QStringList& movement : sheet.movements) {
    column->addWidget(paragraphLabel(movement.join(u'\n'), QStringLiteral("batch-sheet-movement")));
  }
  complete_ = new QPushButton(QStringLiteral("Complete batch history"));
  complete_->setObjectName(QStringLiteral("batch-sheet-history"));
  setButtonKind(complete_, ButtonKind::filled);
  adjust_ = new QPushButton(QStringLiteral("Adjust this batch"));
  adjust_->setObjectName(QStringLiteral("batch-sheet-adjust"));
  setButtonKind(adjust_, ButtonKind::outlined);
  // The callback is copied into the connection, so it lives as long as the button does. accept()
  // comes first to get the pop-up out of the way; deletion on close is deferred to the event loop,
  // so the rest of the lambda can still run. An empty callback just closes the sheet.
  connect(complete_, &QPushButton::clicked, this, [this, completeHistory] {
    accept();
    if (completeHistory) completeHistory();
  });
  connect(adjust_, &QPushButton::clicked, this, [this, adjust] {
    accept();
    if (adjust) adjust();
  });
  column->addWidget(complete_);
  column->addWidget(adjust_);
  // Takes up the spare height, so a short sheet keeps its content at the top.
  column->addStretch();

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(body);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 16);
  layout->addLayout(top);
  layout->addWidget(scroll, 1);
}

// The dialog deletes itself on close, so the returned pointer is good only until then. `over` must
// not be null.
BatchSheetDialog* BatchSheetDialog::open(QWidget* over, const BatchSheet& sheet, std::function<void()> completeHistory,
                                         std::function<void()> adjust) {
  QWidget* window = over->window();
  auto* dialog = new BatchSheetDialog(sheet, std::move(completeHistory), std::move(adjust), window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // A pop-up closes when the user taps outside it.
  dialog->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  // In a window 1000 high the sheet is 880 high and starts 120 below the window's top, so the
  // bottom edges meet.
  const int height = static_cast<int>(window->height() * 0.88);
  dialog->setFixedSize(window->width(), height);
  // A pop-up is a window of its own and is placed in screen coordinates, hence the mapping.
  dialog->move(window->mapToGlobal(QPoint(0, window->height() - height)));
  // The static open() of this class hides the one in QDialog, so the base must be named. The call
  // returns at once without waiting for the sheet to close.
  dialog->QDialog::open();
  return dialog;
}

}  // namespace carvelo
