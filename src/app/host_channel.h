#pragma once

#include "app/binary_messenger.h"

#include <QString>

#include <memory>

namespace carvelo {

// The one channel between the application and the host program's own code.
inline const QString kLocalNotificationsChannel = QStringLiteral("carvelo/local_notifications");

// The messenger the host handed over at start; null before start-up and
// after the host window went away (callers then treat the host as absent).
std::shared_ptr<BinaryMessenger> hostMessenger();
void setHostMessenger(std::shared_ptr<BinaryMessenger> messenger);

}  // namespace carvelo
