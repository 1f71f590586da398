#pragma once

#include "core/engine/apply_command.h"

#include <QString>

#include <optional>

namespace carvelo {

// The first text of a command that holds a NUL character: the key its
// refusal is shown under and the sentence that names it. Nothing when no
// text, map key or id of the command holds one.
struct NulText {
  QString field;
  QString message;
};
std::optional<NulText> firstNulText(const BusinessCommand& command);

// The rule every write keeps, whatever screen or mode it comes from: no text
// of its command holds a NUL character. A paste can carry one; the service
// would journal such an operation as a conflict, and no store keeps it
// whole. Refuses with the field's sentence, a MedicineValidationException
// for the medicine commands (their form shows it at the field) and a
// BusinessValidationException for every other one.
void refuseNulText(const BusinessCommand& command);

}  // namespace carvelo
