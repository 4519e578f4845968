// What a client says to a proxy to get a tunnel: a state machine over bytes in and bytes out that
// knows nothing of sockets. Its outcome never depends on how the replies were cut into reads.
#pragma once

#include "Component/foundation/buffer.h"

namespace kestorin {

class ProxyHandshake {
 public:
  enum class Status {
    kPending,       // More of a reply is awaited.
    kEstablished,   // Whatever is left of the input comes from the server.
    kRefused,       // The proxy turned down the credentials or the destination.
    kNoCommonLogin  // The proxy wants a kind of authentication that we do not have.
  };

  virtual ~ProxyHandshake() = default;

  // Appends the first request.
  virtual Status Start(Buffer& output) = 0;
  // Consumes the replies that are complete and appends the requests they call for. To be called
  // only while the handshake is pending.
  virtual Status Advance(Buffer& input, Buffer& output) = 0;
  // Whether the body of a reply is still coming after the request that the reply called for has
  // been made. The two answers are timed each from its own request.
  virtual bool FinishingEarlierAnswer() const { return false; }
};

}  // namespace kestorin
