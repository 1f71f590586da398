/*
 * Finds the first text in a command that holds a NUL character and refuses the command with a
 * validation exception naming that field. firstNulText visits the command with SearchTexts, whose
 * call operators feed the texts one by one into a single NulSearch. The order of those calls
 * therefore decides which field is reported when several hold a NUL.
 */
#include "core/engine/command_texts.h"

#include "core/support/validation_exceptions.h"

#include <variant>

namespace carvelo {
namespace {

// Reads a command's texts in turn and keeps the first one that holds a NUL.
class NulSearch {
 public:
  // The label opens the message, as in "The name may not contain a NUL character."
  void text(const char* field, const char* label, const QString& value) {
    // Once something is found, later texts are ignored. A QString knows its own length, so a NUL
    // in the middle is seen like any other character.
    if (found_ || !value.contains(QChar(u'\0'))) return;
    found_ = NulText{QString::fromLatin1(field),
                     QString::fromLatin1(label) + QStringLiteral(" may not contain a NUL character.")};
  }
  // An absent value holds no text and passes.
  void text(const char* field, const char* label, const std::optional<QString>& value) {
    if (value) text(field, label, *value);
  }
  // Ids come from the program, never from typing; one holding a NUL is refused all the same.
  void id(const char* field, const QString& value) { text(field, "An identifier", value); }
  void id(const char* field, const std::optional<QString>& value) { text(field, "An identifier", value); }
  // Keys and values are both reported under the one field name, so the result does not tell which
  // entry was at fault.
  void map(const char* field, const char* label, const StringMap& values) {
    for (const auto& [key, value] : values) {
      text(field, label, key);
      text(field, label, value);
    }
  }

  const std::optional<NulText>& found() const { return found_; }

 private:
  std::optional<NulText> found_;
};

// Every text member of every command, each under the key its engine refuses that field by. A new text member of a
// command belongs here too: LocalCommandEnvelope.EveryTextItCarriesIsSearchedForANul holds this list to the
// command envelope.
struct SearchTexts {
  // Refers to the caller's search, which must outlive the visit. Being a reference, it lets the
  // const call operators still record a find.
  NulSearch& search;

  // Shared by registering and editing, so both report the same "medicine." field names.
  void medicine(const MedicineDraft& draft) const {
    search.text("medicine.name", "The name", draft.name);
    search.text("medicine.generic", "The generic name", draft.generic);
    search.text("medicine.manufacturer", "The manufacturer", draft.manufacturer);
    search.text("medicine.category", "The category", draft.category);
    search.id("medicine.supplierId", draft.supplierId);
    search.text("medicine.notes", "The notes", draft.notes);
  }
  void batch(const BatchDraft& draft) const {
    search.text("batch.batchNumber", "The batch number", draft.batchNumber);
    search.id("batch.supplierId", draft.supplierId);
  }

  void operator()(const CreateSaleCommand& c) const {
    search.id("idempotencyKey", c.idempotencyKey);
    search.text("invoice", "The invoice number", c.invoice);
    search.text("customer", "The customer's name", c.customer);
    search.id("customerId", c.customerId);
    if (c.invoiceDetails) search.map("invoiceDetails", "The invoice details", *c.invoiceDetails);
    // Every item reports under the same field name, without its position in the list.
    for (const SaleItem& item : c.items) search.id("medicineId", item.medicineId);
  }
  void operator()(const CreatePurchaseCommand& c) const {
    search.id("idempotencyKey", c.idempotencyKey);
    search.text("invoice", "The invoice number", c.invoice);
    for (const PurchaseItem& item : c.items) {
      search.id("medicineId", item.medicineId);
      search.id("batchId", item.batchId);
      search.text("batchNumber", "The batch number", item.batchNumber);
      search.id("supplierId", item.supplierId);
    }
  }
  void operator()(const AdjustStockCommand& c) const {
    search.id("idempotencyKey", c.idempotencyKey);
    search.id("batchId", c.batchId);
    search.text("reason", "The reason", c.reason);
  }
  // The medicine is searched before the batch, so a NUL in both is reported for the medicine.
  void operator()(const RegisterMedicineCommand& c) const {
    medicine(c.medicine);
    batch(c.batch);
  }
  void operator()(const EditMedicineCommand& c) const {
    search.id("medicineId", c.medicineId);
    medicine(c.medicine);
  }
  void operator()(const AddBatchCommand& c) const {
    search.id("medicineId", c.medicineId);
    batch(c.batch);
  }
  void operator()(const SetReminderStatus& c) const {
    search.id("key", c.key);
    search.id("saleId", c.saleId);
    search.text("status", "The reminder's status", c.status);
  }
  void operator()(const SavePreferences& c) const {
    search.id("key", c.key);
    search.map("values", "A setting", c.values);
  }
  void operator()(const ReverseOperatingExpense& c) const {
    search.id("key", c.key);
    search.text("reason", "The reason", c.reason);
  }
  void operator()(const RecordOperatingExpense& c) const {
    search.id("key", c.key);
    search.text("category", "The category", c.category);
    search.text("description", "The description", c.description);
  }
  void operator()(const ProcessReturn& c) const {
    search.id("key", c.key);
    search.id("lineId", c.lineId);
    search.text("reason", "The reason", c.reason);
  }
  void operator()(const RecordPayment& c) const {
    search.id("key", c.key);
    search.id("partyId", c.partyId);
    search.id("invoiceId", c.invoiceId);
  }
  void operator()(const SaveParty& c) const {
    search.id("key", c.key);
    search.id("party.id", c.party.id);
    search.text("party.name", "The name", c.party.name);
    search.text("party.phone", "The phone number", c.party.phone);
    search.text("party.address", "The address", c.party.address);
  }
  // LedgerCommand is itself a variant, so it is visited again with this same visitor and its finds
  // land in the same search. A valueless one is skipped, because std::visit would throw
  // std::bad_variant_access on it.
  void operator()(const LedgerCommand& c) const {
    if (!c.valueless_by_exception()) std::visit(*this, c);
  }
};

}  // namespace

// Returns a copy, since the search ends with this call. A valueless command gives no result rather
// than an exception.
std::optional<NulText> firstNulText(const BusinessCommand& command) {
  NulSearch search;
  if (!command.valueless_by_exception()) std::visit(SearchTexts{search}, command);
  return search.found();
}

// Does nothing when no text holds a NUL. Otherwise the exception type follows the command:
// registering or editing a medicine and adding a batch raise MedicineValidationException, the rest
// BusinessValidationException, both with the same field and message.
void refuseNulText(const BusinessCommand& command) {
  const std::optional<NulText> nul = firstNulText(command);
  if (!nul) return;
  const bool medicineCommand = std::holds_alternative<RegisterMedicineCommand>(command) ||
                               std::holds_alternative<EditMedicineCommand>(command) ||
                               std::holds_alternative<AddBatchCommand>(command);
  if (medicineCommand) throw MedicineValidationException(nul->field, nul->message);
  throw BusinessValidationException(nul->field, nul->message);
}

}  // namespace carvelo
