/*
 * Starts the application inside a view that the host supplies. runApplication checks the embedder,
 * registers its messenger, prepares the start, builds an ApplicationRoot and puts it into the
 * view's layout. A static guarded pointer remembers that root, so a second run can replace it, and
 * reads null once the root is deleted.
 */
#include "ui/app/application_entry.h"

#include "app/application_exit.h"
#include "app/embedding_messenger.h"
#include "app/host_channel.h"
#include "ui/app/application_root.h"
#include "ui/design_system/brand_logo.h"
#include "ui/design_system/fonts.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace carvelo {

namespace {

QPointer<ApplicationRoot>& runningRoot() {
  static QPointer<ApplicationRoot> root;
  return root;
}

// The order matters: the size is compared before view is read, so a shorter struct is turned down
// without touching a field it may lack. A larger one passes.
bool usable(const CarveloEmbedder* embedder) {
  return embedder && embedder->struct_size >= sizeof(CarveloEmbedder) && embedder->view &&
         qobject_cast<QApplication*>(QCoreApplication::instance());
}

void takeHostMessenger(const CarveloEmbedder& embedder, QWidget* view) {
  auto messenger = std::make_shared<EmbeddingMessenger>(embedder.messenger);
  setHostMessenger(messenger);
  // The host's messenger lives as long as its window, not longer.
  QObject::connect(view, &QObject::destroyed, [weak = std::weak_ptr(messenger)] {
    if (auto gone = weak.lock()) {
      gone->detach();
      // A later run may have registered another messenger, which must stay in place.
      if (hostMessenger() == gone) setHostMessenger(nullptr);
    }
  });
}

void placeInView(QWidget* view, ApplicationRoot* root) {
  if (ApplicationRoot* previous = runningRoot()) delete previous;
  auto* layout = qobject_cast<QVBoxLayout*>(view->layout());
  // A widget holds one layout at a time, so one of another kind has to go before a new one can be
  // installed.
  if (!layout) {
    delete view->layout();
    layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  layout->addWidget(root);
  runningRoot() = root;
}

}  // namespace

int runApplication(const CarveloEmbedder* embedder) { return runApplication(embedder, defaultStartupSteps()); }

int runApplication(const CarveloEmbedder* embedder, const StartupSteps& steps) {
  if (!usable(embedder)) return 1;
  auto* view = static_cast<QWidget*>(embedder->view);

  // The application support directory is named after these.
  QCoreApplication::setOrganizationName(QStringLiteral("com.carvelo"));
  QCoreApplication::setApplicationName(QStringLiteral("CARVELO"));
  takeHostMessenger(*embedder, view);
  waitForWorkersAtExit();

  const QString assets =
      embedder->data_path ? QString::fromUtf8(embedder->data_path) + QStringLiteral("/assets") : QString();
  // Capturing the local path by reference is enough, since the root calls this inside its
  // constructor and does not keep it.
  auto* root = new ApplicationRoot(prepareStartup(steps), [&assets] {
    if (assets.isEmpty()) return;
    loadCarveloFonts(assets);
    setAssetsDir(assets);
  });
  placeInView(view, root);
  root->show();
  return 0;
}

ApplicationRoot* runningApplicationRoot() { return runningRoot(); }

}  // namespace carvelo
