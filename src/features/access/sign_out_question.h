#pragma once

#include <QFuture>
#include <QString>

class QWidget;

namespace carvelo {

// The sign-out's question about work that has not reached the service,
// modal over `over`: true for "Sign out anyway"; "Stay signed in", Escape
// or closing answer false. The dialog is named "sign-out-question".
QFuture<bool> askToSignOut(QWidget* over, const QString& question);

}  // namespace carvelo
