#pragma once

#include "core/support/date_time.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace carvelo {

class RecoveryProtectedPaths;

// A retained recovery package: a directory "recovery-…" holding exactly
// "workspace.sqlite" and its manifest "recovery.json".
namespace recovery_package {

inline constexpr char kDatabaseName[] = "workspace.sqlite";
inline constexpr char kManifestName[] = "recovery.json";
inline constexpr char kDirectoryPrefix[] = "recovery-";
inline constexpr qint64 kMaxManifestBytes = 2048;

// The manifest, compact, members in fixed order.
QByteArray encodeManifest(const QString& directoryName, const QString& sha256, const DateTime& createdUtc);

// The lowercase hex SHA-256 of a database file of 100 bytes to 64 MiB,
// read as a stream; StateError otherwise.
QString digest(const QString& path);

// When of a package that passes every check (layout, manifest, digest,
// database inspection, not protected), else nothing: a package that fails
// is left alone, never counted.
std::optional<DateTime> validatedTime(const QString& directory, const RecoveryProtectedPaths& protectedPaths);

}  // namespace recovery_package

}  // namespace carvelo
