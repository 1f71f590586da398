/*
 * Writes and verifies the manifest that ties a recovery package to its directory and database.
 * encodeManifest() and checkedTime() are two sides of one format, so a change to the members must
 * be made in both. Validation runs from cheap to costly: protection, directory layout, manifest
 * members, digest, and finally the database inspection. Failures show up either as an empty result
 * or as an exception, and validatedTime() turns both into an empty result.
 */
#include "data/local/backup_recovery_package.h"

#include "core/support/errors.h"
#include "core/support/json.h"
#include "data/local/backup_recovery_inspection.h"
#include "data/local/backup_recovery_protected_paths.h"
#include "data/local/protected_backup_format.h"
#include "data/local/strict_json_object.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace carvelo::recovery_package {

namespace {

// The manifest of `directory`, whatever it holds; nothing when it is not a
// strict JSON object of at most 2048 bytes.
std::optional<Json> readManifest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxManifestBytes) return std::nullopt;
  // Asks for one byte beyond the limit, so a file that grew after the size check is still caught:
  // 2048 bytes pass, 2049 do not.
  const QByteArray text = file.read(kMaxManifestBytes + 1);
  if (text.size() > kMaxManifestBytes || file.error() != QFileDevice::NoError) return std::nullopt;
  return parseStrictJsonObject(text);
}

// Hidden and system entries are listed too, so any extra file, such as a journal left beside the
// database, disqualifies the package. With two entries in all and both names present, no other
// name is possible.
bool holdsExactlyTheTwoFiles(const QDir& directory) {
  const QFileInfoList entries =
      directory.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (entries.size() != 2) return false;
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isFile()) return false;
  }
  return directory.exists(QLatin1String(kDatabaseName)) && directory.exists(QLatin1String(kManifestName));
}

std::optional<DateTime> checkedTime(const QString& path, const RecoveryProtectedPaths& protectedPaths) {
  protectedPaths.assertUnprotected(path);
  const QDir directory(path);
  if (!holdsExactlyTheTwoFiles(directory)) return std::nullopt;
  const std::optional<Json> manifest = readManifest(directory.filePath(QLatin1String(kManifestName)));
  // Five members in all, together with the five names required below, rule out any additional
  // member.
  if (!manifest || manifest->size() != 5) return std::nullopt;
  const Json& object = *manifest;
  for (const char* member : {"format", "directory", "inspectionOnly", "sha256", "createdUtc"}) {
    if (!object.contains(member)) return std::nullopt;
  }
  const Json& format = object.at("format");
  if (!format.is_number_integer() || format.get<std::int64_t>() != 1) return std::nullopt;
  const Json& name = object.at("directory");
  // Binds the manifest to its directory, so a package that was renamed, or a manifest copied into
  // another package, does not validate.
  if (!name.is_string() || QString::fromStdString(name.get<std::string>()) != QFileInfo(path).fileName()) {
    return std::nullopt;
  }
  if (object.at("inspectionOnly") != Json(true)) return std::nullopt;
  const Json& created = object.at("createdUtc");
  if (!created.is_string()) return std::nullopt;
  const std::optional<DateTime> createdUtc = DateTime::parseIso(QString::fromStdString(created.get<std::string>()));
  if (!createdUtc || !createdUtc->isUtc()) return std::nullopt;
  const Json& sha256 = object.at("sha256");
  const QString database = directory.filePath(QLatin1String(kDatabaseName));
  // digest() gives lowercase hex and the comparison is exact, so the same hash in uppercase is
  // refused. A database outside the size limits makes digest() throw.
  if (!sha256.is_string() || QString::fromStdString(sha256.get<std::string>()) != digest(database)) {
    return std::nullopt;
  }
  // Called for its exceptions alone; the summary is dropped.
  inspectRecoveryDatabase(database);
  return createdUtc;
}

}  // namespace

// The member count is part of the format: a sixth member here would make checkedTime() reject
// every new package, and retention would then never delete one.
QByteArray encodeManifest(const QString& directoryName, const QString& sha256, const DateTime& createdUtc) {
  Json manifest = Json::object();
  manifest["format"] = 1;
  manifest["directory"] = directoryName.toStdString();
  manifest["inspectionOnly"] = true;
  manifest["sha256"] = sha256.toStdString();
  manifest["createdUtc"] = createdUtc.toIsoString().toStdString();
  return QByteArray::fromStdString(manifest.dump());
}

QString digest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw StateError(QStringLiteral("The recovered database cannot be read."));
  const qint64 size = file.size();
  // Both limits are inclusive and are checked before hashing, so an oversized file is refused
  // without being read through.
  if (size < backup_format::kMinPlaintextBytes || size > backup_format::kMaxPlaintextBytes) {
    throw StateError(QStringLiteral("The recovered database has an unsupported size."));
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) throw StateError(QStringLiteral("The recovered database cannot be read."));
  return QString::fromLatin1(hash.result().toHex());
}

std::optional<DateTime> validatedTime(const QString& directory, const RecoveryProtectedPaths& protectedPaths) {
  try {
    return checkedTime(directory, protectedPaths);
  } catch (...) {
    // Whatever went wrong, the package is simply not a validated one.
    return std::nullopt;
  }
}

}  // namespace carvelo::recovery_package
