#pragma once

#include <QUrl>

namespace carvelo {

// Whether a production desktop refuses the host of this service address:
// the loopback names, which only ever reach the desktop itself, and the
// emulator's alias of its host machine. The device refuses such a build and
// the service warns before it prints one, so the two judge the address the
// same way (as Qt reads it: "127.1" and "[0::1]" are loopback too).
bool hasRefusedProductionHost(const QUrl& address);

}  // namespace carvelo
