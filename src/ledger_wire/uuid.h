#pragma once

#include <QString>
#include <QStringView>

// Global ids of the hosted ledger are UUIDs; ids derived on a device are
// name-based (version 5), so the same record always gets the same id.
namespace carvelo::wire {

// True for 8-4-4-4-12 hexadecimal digits, either case.
bool isUuid(QStringView text);

// The name-based UUID of version 5 (SHA-1) of the name's UTF-8 bytes under
// the namespace, in lowercase 8-4-4-4-12 form. ArgumentError when the
// namespace is not a UUID.
QString uuidV5(QStringView namespaceId, const QString& name);

}  // namespace carvelo::wire
