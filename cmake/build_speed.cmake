# Faster builds: a compiler cache when one is installed, and precompiled
# system headers per library.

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

option(CARVELO_PRECOMPILED_HEADERS "Precompile the Qt and standard headers each library uses" ON)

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
