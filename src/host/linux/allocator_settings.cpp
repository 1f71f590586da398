#include "linux/allocator_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace carvelo::host {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kSettings = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";
// Set before the restart, so that a C library that drops the settings
// (a privileged start) never leads to a second one.
constexpr const char* kRestarted = "CARVELO_ALLOCATOR_RESTARTED";

}  // namespace

void RestartWithAllocatorSettings(char** argv) {
  if (argv == nullptr || argv[0] == nullptr || std::getenv(kRestarted) != nullptr) return;
  const char* current = std::getenv(kTunables);
  if (current != nullptr && std::strstr(current, "glibc.malloc.") != nullptr) return;
  const std::string value =
      current != nullptr && *current != '\0' ? std::string(current) + ':' + kSettings : std::string(kSettings);
  if (setenv(kTunables, value.c_str(), 1) != 0 || setenv(kRestarted, "1", 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not restarted: carry on with the allocator as it is.
  if (current != nullptr) {
    setenv(kTunables, current, 1);
  } else {
    unsetenv(kTunables);
  }
}

}  // namespace carvelo::host
