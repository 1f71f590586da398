/*
 * Looks up each entry's operationId in wire_outbox to choose between the incoming applier and own
 * acceptance, and notes the issued reference only once the chosen path has returned.
 */
#include "data/sync/echo_aware_applier.h"

#include "data/local/hosted_confirmation_states.h"
#include "data/local/local_database.h"

namespace carvelo {

void EchoAwareApplier::apply(LocalDatabase& database, const Json& entry) {
  sqlite::Statement own = database.connection().prepare(
      "SELECT w.operation, json_extract(l.payload, '$.projectionAuthority'), w.local_operation_id FROM wire_outbox w "
      "JOIN local_operation l ON l.id=w.local_operation_id WHERE w.wire_id=?");
  own.bindUtf8(1, entry.at("operationId").get<std::string>());
  const auto device = entry.find("deviceId");
  // A matching operation id is not enough: with a missing or different deviceId the entry goes to
  // the incoming applier.
  if (own.step() && device != entry.end() && device->is_string() && fromStd(device->get<std::string>()) == deviceId_) {
    if (!LocalDatabase::sameJson(entry.at("operation"), parseJson(own.columnUtf8(0)))) {
      throw FormatError(QStringLiteral("Own journal echo has conflicting payload."));
    }
    const bool serverConfirmed = own.columnOptionalText(1) == QStringLiteral("server");
    const QString operationId = own.columnText(2);
    // Ends the read before the handlers use this connection; the columns are copied first because
    // a reset statement has no current row.
    own.reset();
    if (serverConfirmed) {
      incoming_.apply(database, entry);
    } else {
      ownAcceptance_(database, entry);
    }
    noteIssuedReference(database, operationId, entry);
    return;
  }
  incoming_.apply(database, entry);
}

}  // namespace carvelo
