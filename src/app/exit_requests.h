#pragma once

#include "app/method_channel.h"

#include <QObject>
#include <QString>

namespace carvelo {

class MedicineDraftGuard;

// The host asks here before the program quits (window closed, tray "Exit").
inline const QString kLifecycleChannel = QStringLiteral("carvelo/lifecycle");

// Answers the host's "confirmExit" through the draft guard: true lets the
// program quit, false keeps it running with the draft. `context` is where the
// confirmation is shown; while it lives the channel stays answered.
void answerExitRequests(MethodChannel& channel, MedicineDraftGuard& guard, QObject* context);

}  // namespace carvelo
