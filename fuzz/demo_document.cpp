#include "fuzz_target.h"

#include "core/codec/demo_data_exceptions.h"
#include "core/codec/demo_snapshot_codec.h"
#include "core/support/errors.h"
#include "core/support/strict_utf8.h"

#include <cstdlib>
#include <optional>
#include <string>

// The demo document as the store reads it: strict UTF-8, then the codec.
CARVELO_FUZZ_TARGET(demo_document) {
  using namespace carvelo;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<QString> text = decodeUtf8Strictly(bytes);
  if (!text) return 0;
  try {
    const SnapshotPtr snapshot = DemoSnapshotCodec::decode(*text);
    // A document that was read writes out as one that reads back the same.
    const std::string written = DemoSnapshotCodec::encodeUtf8(*snapshot);
    if (DemoSnapshotCodec::encodeUtf8(*DemoSnapshotCodec::decodeUtf8(written)) != written) std::abort();
  } catch (const InvalidDemoDataException&) {
  } catch (const IncompatibleDemoDataException&) {
  } catch (const CarveloError&) {
    // A price or type failure where a record says so.
  }
  return 0;
}
