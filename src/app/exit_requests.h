#pragma once

#include "channel/method_channel.h"

#include <QObject>

namespace carvelo {

class MedicineDraftGuard;

// Answers the host's "confirmExit" through the draft guard: true lets the
// program quit, false keeps it running with the draft. `context` is where the
// confirmation is shown; while it lives the channel stays answered.
void answerExitRequests(MethodChannel& channel, MedicineDraftGuard& guard, QObject* context);

}  // namespace carvelo
