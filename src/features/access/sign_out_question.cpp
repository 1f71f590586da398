#include "features/access/sign_out_question.h"

#include "features/access/sign_out_flow.h"
#include "ui/design_system/form_dialogs.h"

namespace carvelo {

QFuture<bool> askToSignOut(QWidget* over, const QString& question) {
  // Nothing is deleted either way, so the answer is not styled as destructive.
  return askToConfirm(over, sign_out_texts::kUnsentTitle, question, sign_out_texts::kSignOutAnyway,
                      sign_out_texts::kStaySignedIn, false, QStringLiteral("sign-out-question"));
}

}  // namespace carvelo
