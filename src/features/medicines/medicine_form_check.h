#pragma once

#include "core/engine/medicine_commands.h"
#include "core/records/enums.h"
#include "core/records/medicine_price.h"
#include "core/support/date_time.h"
#include "core/support/string_map.h"
#include "features/medicines/medicine_form_fields.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// One money input: its text, the currency it is shown in, and the price as
// the user entered it while the text shows a conversion of that price.
struct MoneyInput {
  QString text;
  MedicineCurrency currency = MedicineCurrency::npr;
  std::optional<MedicinePrice> entered;
};

// The price a money input stands for: the price as entered when one is
// kept, else the typed amount in the shown currency at rate version 1;
// nothing for a text that is no amount.
std::optional<MedicinePrice> moneyInputPrice(const MoneyInput& input);

// The price in another currency, or nothing when its rate cannot be read.
std::optional<std::int64_t> convertedAmount(const MedicinePrice& price, MedicineCurrency currency);

// "INR 1 = NPR 1.60", and "  |  " with the other currency's amount when the
// input holds a readable price.
QString conversionLine(const MoneyInput& input);

// Everything the local checks read of the form.
struct MedicineFormInput {
  MedicineFormMode mode = MedicineFormMode::registering;
  QHash<QString, QString> texts;  // the non-money text inputs by key
  QHash<QString, MoneyInput> money;
  std::optional<QString> medicineSupplier;
  std::optional<QString> batchSupplier;
  QSet<QString> knownSuppliers;
  DateTime referenceDay;  // midnight UTC
};

// The outcome of the checks: the messages by field, or the drafts.
struct MedicineFormCheck {
  StringMap errors;
  std::optional<MedicineDraft> medicine;  // register and edit
  std::optional<BatchDraft> batch;        // register and add batch

  bool passed() const { return errors.isEmpty(); }
};

// Checks the shown sections field by field in the save order and builds
// the drafts when nothing fails.
MedicineFormCheck checkMedicineForm(const MedicineFormInput& input);

// "YYYY-MM-DD" from 1900 to 2200 naming a real day, as midnight UTC.
std::optional<DateTime> parseFormDate(const QString& text);

}  // namespace carvelo
