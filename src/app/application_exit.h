#pragma once

namespace carvelo {

// Lets work still running on threads of its own (backups, sync reads) end
// when the application quits, before the process tears down under it; a
// worker that never ends delays the exit by 30 s at most. Installed once.
void waitForWorkersAtExit();

}  // namespace carvelo
