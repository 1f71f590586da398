/*
 * Fills an EngineProject with fixed paths under "data" and the caller's arguments, without
 * checking that the files exist.
 */
#include "win/ui_engine.h"

namespace carvelo::host {

EngineProject ProjectForDataFolder(std::vector<std::string> entryArguments) {
  EngineProject project;
  project.assetsPath = L"data\\assets";
  project.icuDataPath = L"data\\icudtl.dat";
  project.aotLibraryPath = L"data\\app.so";
  project.entryArguments = std::move(entryArguments);
  return project;
}

}  // namespace carvelo::host
