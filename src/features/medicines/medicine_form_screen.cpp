/*
 * Shows either the medicine form or one message card under a fixed page header. The constructor
 * builds the page, listens to the shared dashboard source and calls refresh, which runs again on
 * every change of that source and decides between form and card. showCard does the swapping and
 * takes the form away when a card must replace it. When the form reports a save, saved shows a
 * notice and routes to that medicine's page.
 */
#include "features/medicines/medicine_form_screen.h"

#include "app/app_scope.h"
#include "app/medicine_paths.h"
#include "core/queries/medicine_inventory.h"
#include "features/medicines/medicine_form.h"
#include "features/medicines/medicine_widgets.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

// A titled card with a message and its action part.
QWidget* formMessage(const QString& title, const QString& message, QWidget* action) {
  auto* content = new QWidget;
  QVBoxLayout* column = columnOf(content, 0);
  QLabel* heading = sectionTitle(title);
  heading->setObjectName(QStringLiteral("medicine-form-message-title"));
  column->addWidget(heading);
  column->addSpacing(8);
  column->addWidget(paragraphLabel(message, QStringLiteral("medicine-form-message-text")));
  column->addSpacing(16);
  // The left alignment keeps the action at its own width instead of stretching it across the card.
  column->addWidget(action, 0, Qt::AlignLeft);
  return new VelCard(content, QMargins(16, 16, 16, 16));
}

}  // namespace

MedicineFormScreen::MedicineFormScreen(AppScope& scope, std::optional<QString> medicineId, bool addBatch,
                                       QWidget* parent)
    : QWidget(parent), scope_(scope), medicineId_(std::move(medicineId)), addBatch_(addBatch) {
  setObjectName(QStringLiteral("medicine-form-screen"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ApplicationPageHeader(title(), QStringLiteral("Medicines / ") + title()));
  column->addSpacing(24);
  // This inner layout is the slot for the form or the card. It sits before the stretch, so
  // whatever is added to it later still lands directly below the header.
  part_ = new QVBoxLayout;
  part_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(part_);
  column->addStretch();

  // The id tells the form's pages apart: medicine "m1" in edit mode gives
  // "medicine-form-m1-false", and registering gives "medicine-form-new-false".
  const QString pageId = QStringLiteral("medicine-form-") + medicineId_.value_or(QStringLiteral("new")) +
                         QLatin1Char('-') + (addBatch_ ? QStringLiteral("true") : QStringLiteral("false"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(pageId, content));

  // Connecting does not replay a state the source already has, so the first refresh is called by
  // hand.
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &MedicineFormScreen::refresh);
  refresh();
}

MedicineForm* MedicineFormScreen::form() const { return form_.data(); }

QString MedicineFormScreen::title() const {
  // Tested first because an add-batch page has a medicine id too and would otherwise be titled as
  // an edit.
  if (addBatch_) return QStringLiteral("Add batch");
  return medicineId_ ? QStringLiteral("Edit medicine") : QStringLiteral("Register medicine");
}

void MedicineFormScreen::refresh() {
  const AsyncValue<SnapshotPtr>& state = scope_.dashboardProvider().value();
  // Besides missing data, the stored pointer itself may be null; past this test the snapshot can
  // be dereferenced.
  if (!state.hasData() || !state.value || !*state.value) {
    // A form keeps its draft through any reload, failed ones included.
    if (form_) return;
    // "Retry" keeps the failure in view until the new attempt ends.
    if (state.loading && shownCard_ == Card::failed && state.cause == LoadCause::invalidated) return;
    showCard(state.hasError() ? Card::failed : Card::loading);
    return;
  }
  const SnapshotPtr& snapshot = *state.value;
  std::optional<MedicineDetails> details;
  if (medicineId_) details = MedicineInventory(snapshot).details(*medicineId_);
  // Without an id only registering is possible. An id that the snapshot does not know, or
  // add-batch without an id, leads to the not-found card.
  const bool shown = details.has_value() || (!medicineId_ && !addBatch_);
  if (!shown) {
    // This is the one path that removes an open form, and its draft goes with it: the branch above
    // returns before showCard while a form exists.
    showCard(Card::notFound);
    return;
  }
  // An open form is handed the snapshot rather than rebuilt, because a new form would start from
  // an empty or stored draft and lose what was typed.
  if (form_) {
    form_->showSnapshot(snapshot);
    return;
  }
  // Clears a loading, failed or not-found card first, so the slot never holds a card beside the
  // form.
  showCard(Card::none);
  // Registering passes no medicine. The form is created without a parent and gets one when it is
  // added to the layout below.
  form_ = new MedicineForm(scope_, snapshot, details ? std::optional<Medicine>(details->medicine()) : std::nullopt,
                           addBatch_, [this](const QString& medicineId) { saved(medicineId); });
  form_->setObjectName(QStringLiteral("medicine-draft-") + medicineId_.value_or(QStringLiteral("new")) +
                       QLatin1Char('-') + (addBatch_ ? QStringLiteral("true") : QStringLiteral("false")));
  part_->addWidget(form_);
}

void MedicineFormScreen::showCard(Card card) {
  // Asking for the card already up changes nothing, so repeated loading states do not rebuild it.
  // The first call with Card::none, when no card exists yet, ends here too.
  if (card == shownCard_ && (card != Card::none || !card_)) return;
  if (card_) {
    // deleteLater waits for the event loop, so the old card is hidden at once; otherwise it would
    // stay visible beside its successor until then.
    card_->hide();
    card_->deleteLater();
    card_ = nullptr;
  }
  if (form_ && card != Card::none) {
    form_->hide();
    form_->deleteLater();
    form_ = nullptr;
  }
  // Recorded before the switch because Card::none returns from inside it. refresh later reads this
  // value to tell whether the failure card is up.
  shownCard_ = card;
  cardTitle_.clear();
  QWidget* action = nullptr;
  QString message;
  switch (card) {
    case Card::none:
      return;
    case Card::loading: {
      cardTitle_ = QStringLiteral("Loading medicine form");
      message = QStringLiteral("Loading inventory and supplier information\u2026");
      action = busyIndicator();
      break;
    }
    case Card::failed: {
      cardTitle_ = QStringLiteral("Unable to load medicine form");
      message = QStringLiteral("Inventory could not be loaded. Please try again.");
      action = new QWidget;
      auto* row = new QHBoxLayout(action);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(12);
      QPushButton* retry = makeButton(QStringLiteral("Retry"), ButtonKind::filled,
                                      {.objectName = QStringLiteral("medicine-form-retry")});
      // The click swaps no card itself; what the source publishes next comes back through refresh.
      connect(retry, &QPushButton::clicked, this, [this] { scope_.dashboardProvider().invalidate(); });
      QPushButton* back = makeButton(QStringLiteral("Return to inventory"), ButtonKind::outlined,
                                     {.objectName = QStringLiteral("medicine-form-return")});
      connect(back, &QPushButton::clicked, this, [this] { scope_.routerProvider().go(QStringLiteral("/medicines")); });
      row->addWidget(retry);
      row->addWidget(back);
      break;
    }
    case Card::notFound: {
      cardTitle_ = QStringLiteral("Medicine not found");
      message = QStringLiteral("This medicine is no longer available. Return to inventory to select a medicine.");
      QPushButton* back = makeButton(QStringLiteral("Return to inventory"), ButtonKind::outlined,
                                     {.objectName = QStringLiteral("medicine-form-return")});
      connect(back, &QPushButton::clicked, this, [this] { scope_.routerProvider().go(QStringLiteral("/medicines")); });
      action = back;
      break;
    }
  }
  card_ = formMessage(cardTitle_, message, action);
  part_->addWidget(card_);
}

// The id comes from the form and not from medicineId_, which is empty after a registration.
void MedicineFormScreen::saved(const QString& medicineId) {
  SnackBar::show(this, kSavedText);
  scope_.routerProvider().go(medicinePath(medicineId));
}

}  // namespace carvelo
