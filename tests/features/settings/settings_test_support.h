/*
 * Fakes for the save and open dialogs of the settings tests. They answer at once from public
 * fields that a test sets beforehand, and count their calls so the test can check them afterwards.
 */
#pragma once

#include "data/backup_recovery_source.h"
#include "data/export/document_exporter.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace carvelo::testing {

// Records what would be saved; answers as told.
class FakeExporter : public DocumentExporter {
 public:
  // Records before it throws, so a failed save still counts and its bytes and name can be
  // inspected.
  bool save(const QByteArray& bytes, const QString& suggestedFileName, const QString& extension) override {
    ++saves;
    this->bytes = bytes;
    name = suggestedFileName;
    this->extension = extension;
    if (fail) throw std::runtime_error("disk full");
    return answer;
  }
  // Reads the file into memory and passes it to save(), so both ways of saving share the counter,
  // the recorded fields and the failure switch.
  bool saveFile(const QString& sourcePath, const QString& suggestedFileName, const QString& extension) override {
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no source file");
    return save(file.readAll(), suggestedFileName, extension);
  }
  bool printPdf(const QByteArray&, const QString&) override { return false; }

  bool answer = true;
  bool fail = false;
  int saves = 0;
  QByteArray bytes;
  QString name;
  QString extension;
};

// Picks the file it was given, or cancels.
class FakeBackupPicker : public BackupSourcePicker {
 public:
  std::shared_ptr<BackupImportSource> pickBackupSource() override {
    ++picks;
    if (!path) return nullptr;
    return std::make_shared<DesktopBackupSource>(*path);
  }
  void closeBackupSource() override { ++closes; }

  // Empty by default, so the picker cancels until a test sets a path.
  std::optional<QString> path;
  int picks = 0;
  int closes = 0;
};

}  // namespace carvelo::testing
