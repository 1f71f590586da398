/*
 * Builds the narrow layout of an invoice: the selector and a disclosure card with the branding
 * fields stay for the life of the view, while the summary and the item cards are made for each
 * document. buildDocument() joins buildSummary() and buildItems(), which also record the widgets
 * that later calls need. The clinic labels are created empty and filled by follow() from the
 * controller's inputs, so typing changes them without a rebuild. documentDropped() must forget all
 * recorded widgets, because follow() and itemCards() take a null pointer to mean that nothing is
 * shown.
 */
#include "features/invoices/invoices_mobile_view.h"

#include "core/formatting/money.h"
#include "core/records/calendar.h"
#include "features/invoices/invoice_actions.h"
#include "features/invoices/invoice_branding_fields.h"
#include "features/invoices/invoice_selector.h"
#include "features/invoices/invoices_controller.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/divider_line.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/mobile_disclosure_card.h"
#include "ui/design_system/mobile_value_row.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

const QString kDetailsHint = QStringLiteral(
    "Original invoice rates and amounts are read-only. Branding and contact details are captured on new invoices. "
    "Text overrides apply only to this export.");

// Without a role the label keeps the look paragraphLabel() gives it.
QLabel* text(const QString& content, std::optional<TextRole> role = std::nullopt) {
  QLabel* label = paragraphLabel(content);
  if (role) applyTextStyle(label, textStyle(*role));
  return label;
}

// A 24 px high band with a thin line across its middle.
QWidget* divider() {
  auto* band = new QWidget;
  band->setFixedHeight(24);
  QFrame* rule = dividerLine();
  auto* layout = new QVBoxLayout(band);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(rule, 0, Qt::AlignVCenter);
  return band;
}

}  // namespace

InvoicesMobileView::InvoicesMobileView(InvoicesController& controller, InvoiceSaleModel* sales, QWidget* parent)
    : InvoiceView(controller, sales, true, parent) {
  QWidget* selectorBox = captionedField(QStringLiteral("Confirmed invoice"), selector());

  auto* detailsContent = new QWidget;
  auto* detailsColumn = new QVBoxLayout(detailsContent);
  detailsColumn->setContentsMargins(0, 0, 0, 0);
  detailsColumn->setSpacing(12);
  detailsColumn->addWidget(new InfoHint(kDetailsHint, QStringLiteral("About this")));
  detailsColumn->addWidget(fields());
  // Made once and kept across documents, which is why documentDropped() leaves details_ alone.
  details_ = new MobileDisclosureCard(QStringLiteral("Details for this export"), detailsContent);
  details_->setObjectName(QStringLiteral("invoice-export-details"));

  arrange(selectorBox, 16, details_);
}

// Finds the cards by the object name buildItems() gives them, looking only at direct children of
// items_. The pager has another name and is left out, and without a document the list is empty.
QList<QWidget*> InvoicesMobileView::itemCards() const {
  return items_ ? items_->findChildren<QWidget*>(QStringLiteral("invoice-item"), Qt::FindDirectChildrenOnly)
                : QList<QWidget*>();
}

// Every pointer set while building a document is cleared here. A new widget member created in
// buildSummary() or buildItems() has to be added, or it would outlive its widget.
void InvoicesMobileView::documentDropped() {
  summary_ = nullptr;
  actions_ = nullptr;
  clinicName_ = clinicAddress_ = clinicPan_ = nullptr;
  items_ = nullptr;
  previous_ = next_ = nullptr;
}

// The three clinic labels are set together in buildSummary() and cleared together, so testing the
// name label covers the address and the PAN as well.
void InvoicesMobileView::follow() {
  if (actions_) actions_->refresh();
  if (!clinicName_) return;
  // Every keystroke in the branding shows here at once.
  clinicName_->setText(controller().input(BrandingInput::clinicName));
  const QString& address = controller().input(BrandingInput::clinicAddress);
  clinicAddress_->setText(address);
  // An empty address or PAN hides its label instead of leaving a blank row; for the PAN this also
  // keeps the bare "PAN: " prefix from showing.
  clinicAddress_->setVisible(!address.isEmpty());
  const QString& pan = controller().input(BrandingInput::pan);
  clinicPan_->setText(QStringLiteral("PAN: ") + pan);
  clinicPan_->setVisible(!pan.isEmpty());
}

QWidget* InvoicesMobileView::buildDocument() {
  auto* document = new QWidget;
  auto* column = new QVBoxLayout(document);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildSummary());
  column->addSpacing(16);
  // Counts all lines of the document, not those of the shown page: an invoice of 45 lines is
  // headed 45 while at most twenty cards stand below.
  const QString count = QString::number(controller().document()->lines().size());
  column->addWidget(text(QStringLiteral("Invoice items \u00b7 ") + count, TextRole::titleMedium));
  column->addSpacing(12);
  column->addWidget(buildItems());
  return document;
}

// Needs a document in the controller. Besides returning the card it sets summary_, actions_ and
// the clinic labels, which follow() and the accessors use afterwards.
QWidget* InvoicesMobileView::buildSummary() {
  const InvoiceDocument& document = *controller().document();
  const Sale& sale = document.sale();
  auto* content = new QWidget;
  QVBoxLayout* column = columnOf(content, 4);

  // There are three outcomes: no stored logo adds nothing, a logo that decodes is shown as a
  // picture, and one that QPixmap cannot load is replaced by a sentence. The picture and the
  // sentence share one object name, so a lookup by name finds whichever was made.
  if (const std::optional<QByteArray> logo = controller().logo()) {
    QPixmap image;
    if (image.loadFromData(*logo)) {
      auto* picture = new QLabel;
      picture->setObjectName(QStringLiteral("invoice-logo"));
      picture->setFixedSize(72, 72);
      picture->setAlignment(Qt::AlignCenter);
      // The proportions are kept, so the longer side becomes 72 and the label centres the rest: a
      // logo of 300 by 150 is drawn 72 by 36.
      picture->setPixmap(image.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      column->addWidget(picture, 0, Qt::AlignLeft);
    } else {
      auto* missing = text(QStringLiteral("Clinic logo unavailable; text-only invoice."));
      missing->setObjectName(QStringLiteral("invoice-logo"));
      column->addWidget(missing);
    }
  }
  // The labels start empty because their text comes from the branding inputs, not from the sale.
  // follow() is the one place that writes them, which keeps the first showing and later edits
  // alike.
  clinicName_ = text(QString(), TextRole::titleLarge);
  clinicName_->setObjectName(QStringLiteral("invoice-clinic-name"));
  clinicAddress_ = text(QString());
  clinicPan_ = text(QString());
  column->addWidget(clinicName_);
  column->addWidget(clinicAddress_);
  column->addWidget(clinicPan_);
  column->addWidget(divider());
  column->addWidget(text(QStringLiteral("Invoice ") + sale.displayInvoice(), TextRole::titleMedium));
  column->addWidget(text(recordDate(sale.date)));
  column->addWidget(text(sale.customer));
  if (!document.customerPhone().isEmpty()) column->addWidget(text(document.customerPhone()));
  if (!document.customerAddress().isEmpty()) column->addWidget(text(document.customerAddress()));
  column->addSpacing(12);
  column->addWidget(new MobileValueRow(QStringLiteral("Subtotal"), grossTotalText(sale)));
  // The discount row stays even at zero, unlike the credits and refunds below, which are left out
  // unless above zero.
  column->addWidget(new MobileValueRow(QStringLiteral("Discount"), formatMoney(sale.discountMinor)));
  column->addWidget(new MobileValueRow(QStringLiteral("Net total"), formatMoney(sale.totalMinor), true));
  column->addWidget(new MobileValueRow(QStringLiteral("Recorded payments"), formatMoney(sale.paidMinor)));
  if (document.creditMinor() > 0) {
    column->addWidget(new MobileValueRow(QStringLiteral("Return credits"), formatMoney(document.creditMinor())));
  }
  if (document.cashRefundMinor() > 0) {
    column->addWidget(new MobileValueRow(QStringLiteral("Cash refunded"), formatMoney(document.cashRefundMinor())));
  }
  column->addWidget(new MobileValueRow(QStringLiteral("Outstanding"), formatMoney(document.balanceMinor()), true));
  column->addSpacing(8);
  actions_ = new InvoiceActions(controller(), true, 12);
  column->addWidget(actions_);

  summary_ = new VelCard(content, QMargins(16, 16, 16, 16));
  summary_->setObjectName(QStringLiteral("invoice-summary"));
  return summary_;
}

// Builds the cards of the current page only. Cards and button states are fixed here and follow()
// does not touch them, so a page turn becomes visible only when the items are built again.
QWidget* InvoicesMobileView::buildItems() {
  const InvoiceDocument& document = *controller().document();
  items_ = new QWidget;
  auto* column = new QVBoxLayout(items_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // The range is half open: last is the position after the final card. With twenty items a page
  // and 45 lines, the third page runs from 40 to 45 and gives five cards, at positions 40 to 44.
  const auto [first, last] = controller().itemRange();
  for (int at = first; at < last; ++at) {
    const SaleLine& line = document.lines().at(at);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    QLabel* name = text(document.medicineName(line));
    // The weight is changed on a copy of the label's font, so family and size stay as they were.
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    rows->addWidget(name);
    rows->addWidget(text(QStringLiteral("Batch ") + document.batchNumber(line)));
    rows->addWidget(new MobileValueRow(
        QStringLiteral("Quantity / rate"),
        QString::number(line.quantity) + QStringLiteral(" \u00d7 ") + formatMoney(line.unitPriceMinor)));
    // A line without a discount gets no row for it, which keeps its card shorter; the summary
    // differs here.
    if (line.discountMinor > 0) {
      rows->addWidget(new MobileValueRow(QStringLiteral("Discount"), formatMoney(line.discountMinor)));
    }
    rows->addWidget(new MobileValueRow(QStringLiteral("Net line amount"), formatMoney(lineNetMinor(line)), true));
    auto* card = new VelCard(content, QMargins(16, 12, 16, 12));
    // itemCards() depends on this name and on the card being a direct child of items_; wrapping
    // the cards in another widget would make it return nothing.
    card->setObjectName(QStringLiteral("invoice-item"));
    card->setParent(items_);
    column->addWidget(card);
  }
  // Without item pages no buttons are made and previous_ and next_ stay null, so users of
  // previousItems() and nextItems() must allow for that.
  if (controller().hasItemPages()) {
    auto* pager = new QWidget;
    auto* row = new QHBoxLayout(pager);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    previous_ = new QPushButton(QStringLiteral("Previous items"));
    previous_->setObjectName(QStringLiteral("invoice-items-previous"));
    next_ = new QPushButton(QStringLiteral("Next items"));
    next_->setObjectName(QStringLiteral("invoice-items-next"));
    for (QPushButton* button : {previous_, next_}) setButtonKind(button, ButtonKind::outlined);
    previous_->setEnabled(controller().canShowPreviousItems());
    next_->setEnabled(controller().canShowNextItems());
    // The buttons act on the controller directly. It holds the page number, so the view has no
    // copy that could fall out of step.
    connect(previous_, &QPushButton::clicked, &controller(), &InvoicesController::showPreviousItems);
    connect(next_, &QPushButton::clicked, &controller(), &InvoicesController::showNextItems);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addStretch();
    column->addWidget(pager);
  }
  return items_;
}

}  // namespace carvelo
