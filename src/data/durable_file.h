#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace carvelo {

// Flushes the data of an open file or folder to the disk (fsync); false on
// failure. Passed as a parameter so that tests can make it fail.
using SyncToDisk = std::function<bool(int descriptor)>;
bool syncToDisk(int descriptor);

// Makes `folder` with any missing ancestors; a StateError when it cannot.
void makeFolder(const QString& folder);

// Replaces `target` with exactly `bytes` so that a crash leaves the old
// document or the new one, never part of one: the bytes go to a temporary
// file in a fresh scratch folder "<scratchPrefix>XXXXXX" beside the target,
// which is synced, renamed over the target, and then the target's folder is
// synced. A StateError naming the step and the target (never the scratch
// file) when anything up to the rename fails; the target is then untouched
// and the scratch folder gone.
void replaceFileDurably(const QString& target, QByteArrayView bytes, const QString& scratchPrefix,
                        const SyncToDisk& sync = &syncToDisk);

}  // namespace carvelo
