#pragma once

#include "embedding/carvelo_embedding.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace carvelo {

// Bytes to and from the host program over named channels. An absent reply
// means no handler answered on the other side.
class BinaryMessenger {
 public:
  using Reply = std::function<void(std::optional<QByteArray> reply)>;
  // Answers one incoming message; call it once. Absent means "not handled".
  using Responder = std::function<void(std::optional<QByteArray> reply)>;
  using Handler = std::function<void(const QByteArray& message, Responder respond)>;

  virtual ~BinaryMessenger() = default;

  virtual void send(const QString& channel, const QByteArray& message, Reply reply) = 0;
  // An empty handler removes the channel's handler.
  virtual void setHandler(const QString& channel, Handler handler) = 0;
};

// The messenger the host hands over in the embedder. The host calls back on
// its UI thread, which is also ours.
class EmbeddingMessenger : public BinaryMessenger {
 public:
  explicit EmbeddingMessenger(const CarveloMessenger& messenger);
  ~EmbeddingMessenger() override;

  void send(const QString& channel, const QByteArray& message, Reply reply) override;
  void setHandler(const QString& channel, Handler handler) override;

  // Stops every further call into the host (its window is going away);
  // sends then answer "no handler" at once.
  void detach();

 private:
  struct Registration;

  CarveloMessenger messenger_;
  std::vector<std::unique_ptr<Registration>> registrations_;
  QSet<QByteArray> channels_;
};

}  // namespace carvelo
