/*
 * Turns times into the UTC text that sync stores and compares, and supplies the shifted and
 * current times it works with.
 */
#include "data/sync/sync_time.h"

namespace carvelo {

QString syncTimestamp(const DateTime& time) {
  const std::int64_t micros = time.fieldMicros();
  // Whole milliseconds, rounded down also before the epoch.
  const std::int64_t millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
  // For -1 micros the division above gives (-1 - 999) / 1000 = -1, not 0.
  return DateTime::fromFieldMicros(millis * 1000, DateTimeKind::utc).toIsoString();
}

DateTime secondsAfter(const DateTime& time, std::int64_t seconds) {
  return DateTime::fromFieldMicros(time.fieldMicros() + seconds * 1000000, time.kind());
}

SyncClock systemSyncClock() {
  return [] { return DateTime::nowUtc(); };
}

}  // namespace carvelo
