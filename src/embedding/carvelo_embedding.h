/* The contract between the host program and the application library.
 *
 * The host creates the window and the view, loads "data/libapp.so" beside
 * itself and calls carvelo_app_run once. From then on the two sides talk
 * only over named channels through the messenger below. Plain C so that
 * neither side depends on the other's code; each side frees what it
 * allocates and no buffer outlives the call that passes it. */
#ifndef CARVELO_EMBEDDING_H
#define CARVELO_EMBEDDING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called once with the reply bytes; (NULL, 0) means no handler answered. */
typedef void (*CarveloReplyCallback)(const uint8_t* reply, size_t size, void* user_data);

/* Opaque token of one incoming message; answer it exactly once. */
typedef struct CarveloResponseHandle CarveloResponseHandle;

typedef void (*CarveloMessageHandler)(const uint8_t* message, size_t size, CarveloResponseHandle* response,
                                      void* user_data);

typedef struct CarveloMessenger {
  void* context;
  /* Sends to the other side's handler of `channel`; `reply` may be NULL. */
  void (*send)(void* context, const char* channel, const uint8_t* message, size_t size, CarveloReplyCallback reply,
               void* reply_user_data);
  /* Registers (or with NULL removes) this side's handler of `channel`. */
  void (*set_handler)(void* context, const char* channel, CarveloMessageHandler handler, void* user_data);
  /* Answers an incoming message; (NULL, 0) answers "not handled". */
  void (*send_response)(void* context, CarveloResponseHandle* response, const uint8_t* data, size_t size);
} CarveloMessenger;

typedef struct CarveloEmbedder {
  uint32_t struct_size;
  /* The QWidget the application fills; it is owned by the host window. */
  void* view;
  /* Absolute path of the "data" folder (assets live under "assets/"). */
  const char* data_path;
  int argc;
  const char* const* argv;
  CarveloMessenger messenger;
} CarveloEmbedder;

/* Exported by the application library; returns 0 once the first app root
 * is in the view. The embedder and its messenger stay valid until the host
 * window is destroyed. */
typedef int (*CarveloAppRunFunction)(const CarveloEmbedder* embedder);
#define CARVELO_APP_RUN_SYMBOL "carvelo_app_run"

#ifdef __cplusplus
}
#endif

#endif
