#pragma once

#include "app/session/startup.h"
#include "embedding/carvelo_embedding.h"

namespace carvelo {

class ApplicationRoot;

// The application library's start: takes the host's messenger, loads the
// bundled font, starts the mode and fills the host's view with the root.
// 0 once the root is in the view; 1 when the embedder is unusable (no
// application object, no view, or an older contract).
int runApplication(const CarveloEmbedder* embedder);
int runApplication(const CarveloEmbedder* embedder, const StartupSteps& steps);

// The root the last successful run put into its view, if it still stands.
ApplicationRoot* runningApplicationRoot();

}  // namespace carvelo
