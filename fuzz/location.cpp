#include "fuzz_target.h"

#include "app/location.h"

#include <QString>

#include <cstdlib>

// A location as the router takes it, and the query it writes back.
CARVELO_FUZZ_TARGET(location) {
  using namespace carvelo;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const Location location = parseLocation(text);
  for (const QString& segment : location.path.split(u'/')) percentDecode(segment);
  // The parameters written as a query read back as the very same ones.
  if (parseLocation(QStringLiteral("/?") + buildQuery(location.query)).query != location.query) std::abort();
  return 0;
}
