#pragma once

#include "plain/durable_file.h"

#include <QByteArrayView>
#include <QString>

namespace carvelo {

// Makes `folder` with any missing ancestors; a StateError when it cannot.
void makeFolder(const QString& folder);

// Replaces `target` with exactly `bytes` through writeFileDurably, its
// temporary file in a fresh scratch folder "<scratchPrefix>XXXXXX" beside
// the target that this process claims while it writes (so another running
// copy's sweep leaves it alone, and a killed one's is swept), with the
// permissions of any new file. A StateError naming the step and the target;
// when the write failed before the rename, the target is untouched and the
// scratch folder gone.
void replaceFileDurably(const QString& target, QByteArrayView bytes, const QString& scratchPrefix,
                        const SyncToDisk& sync = &syncToDisk);

}  // namespace carvelo
