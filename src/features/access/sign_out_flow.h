#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace carvelo {

class WorkspaceAccessSession;

namespace sign_out_texts {
inline const QString kUnsentTitle = QStringLiteral("Changes not sent yet");
inline const QString kSignOutAnyway = QStringLiteral("Sign out anyway");
inline const QString kStaySignedIn = QStringLiteral("Stay signed in");
}  // namespace sign_out_texts

// What a sign-out asks while changes made on this device have not reached
// the service: how many (none when they could not be counted), and that
// they stay on the device until the next sign-in here.
QString unsentChangesQuestion(std::optional<std::int64_t> waiting);

// Shows the question; answers true to sign out anyway, false to stay.
using AskToSignOut = std::function<QFuture<bool>(const QString& question)>;

// The user's sign-out of the workspace session: sends what waits first,
// then signs out at once when nothing is left, and otherwise only when
// `ask` answers yes (no asker: stays). Nothing stored is deleted either
// way. Goes no further once `context` is gone. Fails with the sign-out's
// failure.
QFuture<void> signOutSendingWaitingWork(QObject& context, WorkspaceAccessSession& session, AskToSignOut ask);

}  // namespace carvelo
