#pragma once

#include "data/sync/incoming_applier.h"

#include <QString>

#include <functional>

namespace carvelo {

// The applier of the sync cycle's pages: this device's own echo of an
// operation it already applied locally goes to own acceptance, which
// settles it; everything else (other devices' work, and the echo of a
// server-confirmed write, which was never applied locally) is applied as
// incoming. An own echo must carry exactly the wire operation stored; the
// invoice number it issued is noted on the journalled operation.
class EchoAwareApplier : public IncomingApplier {
 public:
  using OwnAcceptance = std::function<void(LocalDatabase& database, const Json& entry)>;

  EchoAwareApplier(QString deviceId, IncomingApplier& incoming, OwnAcceptance ownAcceptance)
      : deviceId_(std::move(deviceId)), incoming_(incoming), ownAcceptance_(std::move(ownAcceptance)) {}

  void beginPage(LocalDatabase& database) override { incoming_.beginPage(database); }
  void apply(LocalDatabase& database, const Json& entry) override;
  void finishPage(LocalDatabase& database) override { incoming_.finishPage(database); }
  void pageCommitted(LocalDatabase& database) override { incoming_.pageCommitted(database); }

 private:
  QString deviceId_;
  IncomingApplier& incoming_;
  OwnAcceptance ownAcceptance_;
};

}  // namespace carvelo
