#pragma once

#include "app/application_environment.h"
#include "data/repositories.h"

#include <QString>

#include <memory>

namespace carvelo {

// The application support directory ("com.carvelo"/"CARVELO" under the
// user's application data); StateError when the platform names none.
QString applicationSupportDirectory();

// The repository of a mode other than sync:
// - demo: the in-memory repository over the built-in data, saved to the
//   demo document file;
// - local and emptyTest: the shop's workspace database under
//   `supportDirectory` ("workspaces" or "empty-workspace-tests", then the
//   shop id), opened as a viewer, so every write is refused;
// - sync: a StateError (start-up never asks for it).
// The ids are checked and the folder is created here; the database file is
// opened by the repository's first operation.
std::shared_ptr<DemoRepository> createRepository(const ApplicationEnvironment& environment,
                                                 const QString& supportDirectory);
// The same under the application support directory.
std::shared_ptr<DemoRepository> createRepository(const ApplicationEnvironment& environment);

}  // namespace carvelo
