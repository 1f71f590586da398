#pragma once

#include "data/hosted/offline_grant_store.h"
#include "data/hosted/secure_store.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace carvelo {

// One secure-store entry read and written synchronously, for code that runs
// on a worker: each operation is started on the thread of `storeThread`
// (where the store's own work must run, such as the keychain's jobs on the
// UI thread; none starts it on the calling thread) and awaited. Never used
// on that thread itself, which would wait on its own event loop.
struct BlockingSecureEntry {
  SecureValueRead read;
  SecureValueWrite write;
};

BlockingSecureEntry blockingSecureEntry(SecureRead read, SecureWrite write, const QString& key,
                                        QPointer<QObject> storeThread = {});

}  // namespace carvelo
