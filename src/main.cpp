// The entry point of the application library, called by the host program.
#include "embedding/carvelo_embedding.h"
#include "ui/app/application_entry.h"

extern "C" __attribute__((visibility("default"))) int carvelo_app_run(const CarveloEmbedder* embedder) {
  return carvelo::runApplication(embedder);
}
