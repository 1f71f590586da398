#include "linux/allocator_settings.h"
#include "linux/host_session.h"
#include "portable/entry_arguments.h"

#include <QApplication>

int main(int argc, char** argv) {
  carvelo::host::RestartWithAllocatorSettings(argv);
  // Taken before Qt removes its own options: the application gets them all.
  const auto entryArguments = carvelo::host::CollectEntryArguments(argc, argv);
  QApplication application(argc, argv);
  // The application's support directory is named from these.
  QCoreApplication::setOrganizationName(QStringLiteral("com.carvelo"));
  QCoreApplication::setApplicationName(QStringLiteral("CARVELO"));
  QCoreApplication::setApplicationVersion(QStringLiteral("0.4.0+5"));
  return carvelo::host::RunHostProgram(entryArguments);
}
