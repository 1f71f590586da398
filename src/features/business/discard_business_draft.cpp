/*
 * Puts the fixed discard question to the user through askToDiscard() and hands its future on to
 * the caller.
 */
#include "features/business/discard_business_draft.h"

#include "ui/design_system/form_dialogs.h"

namespace carvelo {

QFuture<bool> confirmDiscardBusinessDraft(QWidget* context) {
  return askToDiscard(context, kDiscardBusinessDraftTitle, kDiscardBusinessDraftText, QStringLiteral("Discard draft"),
                      QStringLiteral("Keep draft"));
}

}  // namespace carvelo
