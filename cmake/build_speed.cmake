# Faster builds: optimised code without debug information by default, each
# target's sources compiled in batches, the lld linker, a compiler cache when
# one is installed, and precompiled system headers per library when the
# sources are compiled one by one.

# CMake's Release is -O3, slower to compile; the benchmarks are measured at -O2.
# A build to debug: make build BUILD_TYPE=RelWithDebInfo (or Debug).
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# A batch compiles the sources of one target as one unit, so the Qt, JSON and
# test framework headers are read once per batch instead of once per file.
option(CARVELO_UNITY_BUILD "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${CARVELO_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# A target's moc step waits for its own sources only, not for the libraries it
# links to be built: the layers' sources compile side by side.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

find_program(CARVELO_LLD ld.lld)
if(CARVELO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

find_program(CARVELO_CCACHE ccache)
if(CARVELO_CCACHE AND NOT CARVELO_FUZZ)
  # Paths relative to the checkout and no working folder in the key, so
  # another clone or worktree of the project reuses the same objects;
  # precompiled headers need the two sloppiness flags.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${CARVELO_CCACHE})
endif()

# Batches read the common headers once each already: precompiling them on top
# costs more than it saves.
if(CARVELO_UNITY_BUILD)
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(CARVELO_PRECOMPILED_HEADERS "Precompile the Qt and standard headers each library uses" ${pch_default})

set(CARVELO_PCH_STANDARD
  <algorithm> <array> <cstdint> <exception> <functional> <memory> <mutex> <optional>
  <string> <string_view> <utility> <vector>)
set(CARVELO_PCH_CORE
  ${CARVELO_PCH_STANDARD} <QString> <QList> <QHash> <QSet> <QStringList> <QByteArray>
  <nlohmann/json.hpp>)
set(CARVELO_PCH_DATA ${CARVELO_PCH_CORE} <QFuture> <QPromise> <QFile> <QFileInfo> <QDir>)
set(CARVELO_PCH_WIDGETS
  ${CARVELO_PCH_DATA} <QObject> <QPointer> <QWidget> <QLabel> <QPushButton> <QVBoxLayout>
  <QHBoxLayout> <QLineEdit> <QComboBox> <QPainter> <QScrollArea>)

# carvelo_precompile(target CORE|DATA|WIDGETS [extra headers...])
function(carvelo_precompile target set)
  if(NOT CARVELO_PRECOMPILED_HEADERS OR CARVELO_FUZZ OR NOT TARGET ${target})
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${CARVELO_PCH_${set}} ${ARGN})
endfunction()
