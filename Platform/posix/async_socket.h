// A non-blocking descriptor, and the rules by which its readiness becomes Winsock notifications.
#pragma once

#include "Platform/posix/message_queue.h"
#include "Platform/sockets.h"

namespace kestorin::posix {

// The Winsock code for an errno value.
int WinsockCode(int error);

// Every call but Descriptor needs the system lock.
class AsyncSocket final : public EventSource, public std::enable_shared_from_this<AsyncSocket> {
 public:
  explicit AsyncSocket(int descriptor) : descriptor_(descriptor) {}
  ~AsyncSocket() override;
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  int Descriptor() const { return descriptor_; }
  int UnreadBytes() const;

  // False when there is no such window.
  bool Select(HWND window, UINT message, long events, SOCKET handle);
  void Deselect();

  void NoteConnecting();
  // A result is a byte count, or minus an errno value.
  void NoteReceived(int result);
  void NoteSent(int result, int offered);

  pollfd BeforePoll() override;
  void AfterPoll(int readiness) override;

 private:
  enum class State { kUnconnected, kConnecting, kConnected, kEnded };

  void FinishConnecting();
  void AcknowledgeNow();
  void NoteError(int error);
  int Failure();
  void Notify(int event, int error = 0);
  void WakeOwner();

  const int descriptor_;
  MSG notification_{};
  long events_ = 0;

  State state_ = State::kUnconnected;
  bool readArmed_ = true;
  bool writeArmed_ = false;
  bool acknowledgementOwed_ = false;
  int failure_ = 0;  // The kernel tells what broke the connection only once, to whoever asks first.
};

}  // namespace kestorin::posix
