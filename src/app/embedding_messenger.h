#pragma once

#include "channel/binary_messenger.h"
#include "embedding/carvelo_embedding.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace carvelo {

// The messenger the host hands over in the embedder. The host calls back on
// its UI thread, which is also ours.
class EmbeddingMessenger : public BinaryMessenger {
 public:
  explicit EmbeddingMessenger(const CarveloMessenger& messenger);
  ~EmbeddingMessenger() override;

  void send(const std::string& channel, ChannelBytes message, Reply reply) override;
  void setHandler(const std::string& channel, Handler handler) override;

  // Stops every further call into the host (its window is going away);
  // sends then answer "no handler" at once.
  void detach();

 private:
  struct Registration;

  CarveloMessenger messenger_;
  std::vector<std::unique_ptr<Registration>> registrations_;
  std::set<std::string> channels_;
};

}  // namespace carvelo
