#include "fuzz_target.h"

#include "app/standard_method_codec.h"
#include "core/support/errors.h"

#include <QByteArray>

#include <cstdlib>

// Channel messages as the application reads them from the host.
CARVELO_FUZZ_TARGET(method_codec) {
  using namespace carvelo;
  const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const EncodableValue value = standard_codec::decode(message);
    // A value that was read writes out as a message that reads back the same.
    const QByteArray written = standard_codec::encode(value);
    if (standard_codec::encode(standard_codec::decode(written)) != written) std::abort();
  } catch (const FormatError&) {
  }
  try {
    standard_method_codec::decodeMethodCall(message);
  } catch (const FormatError&) {
  }
  try {
    standard_method_codec::decodeEnvelope(message);
  } catch (const FormatError&) {
  }
  return 0;
}
