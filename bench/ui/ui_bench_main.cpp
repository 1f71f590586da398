#include "linux/allocator_settings.h"
#include "ui/event_clock.h"

#include <QFile>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

namespace ui_bench_main {

// The offscreen platform with one screen of the size the program is tried
// on, so that the host's window opens there at its full size.
QByteArray offscreenPlatform(QTemporaryFile& configuration) {
  if (!configuration.open()) return "offscreen";
  configuration.write(R"({"windowFrameMargins": false,
    "screens": [{"name": "bench", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96}]})");
  configuration.close();
  return "offscreen:configfile=" + QFile::encodeName(configuration.fileName());
}

}  // namespace ui_bench_main

int main(int argc, char** argv) {
  carvelo::host::RestartWithAllocatorSettings(argv);
  QTemporaryFile screens;
  qputenv("QT_QPA_PLATFORM", ui_bench_main::offscreenPlatform(screens));
  carvelo::bench::EventClock application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
