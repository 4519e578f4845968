#include "Platform/posix/async_socket.h"

#include <cerrno>
#include <utility>

#include "Platform/posix/window_table.h"

namespace kestorin::posix {
namespace {

// More than one segment on any link: after such a read the kernel acknowledges by itself.
constexpr int kBulkRead = 65'536;

constexpr std::pair<int, int> kWinsockCodes[] = {
    {0, 0},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {EPIPE, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

}  // namespace

int WinsockCode(int error) {
  for (const auto& [from, code] : kWinsockCodes) {
    if (from == error) return code;
  }
  return WSAENETDOWN;
}

AsyncSocket::~AsyncSocket() { close(descriptor_); }

int AsyncSocket::UnreadBytes() const {
  int count = 0;
  return ioctl(descriptor_, FIONREAD, &count) == 0 ? count : 0;
}

bool AsyncSocket::Select(HWND window, UINT message, long events, SOCKET handle) {
  MessageQueue* queue = QueueOf(window);
  if (queue == nullptr) return false;
  Deselect();
  notification_ = {window, message, static_cast<WPARAM>(handle), 0};
  events_ = events;
  queue->Watch(shared_from_this(), window, message);
  return true;
}

void AsyncSocket::Deselect() {
  if (MessageQueue* queue = QueueOf(std::exchange(notification_.hwnd, nullptr))) {
    queue->Unwatch(this);
  }
}

void AsyncSocket::NoteConnecting() {
  state_ = State::kConnecting;
  WakeOwner();
}

void AsyncSocket::NoteReceived(int result) {
  if (result < 0) NoteError(-result);
  if (result > 0) acknowledgementOwed_ = result < kBulkRead;
  readArmed_ = true;
  WakeOwner();
}

void AsyncSocket::NoteSent(int result, int offered) {
  if (result < 0) NoteError(-result);
  if (result > 0) acknowledgementOwed_ = false;  // It has left with these bytes.
  if (result == offered) return;
  writeArmed_ = true;
  WakeOwner();
}

pollfd AsyncSocket::BeforePoll() {
  if (state_ == State::kUnconnected) return {descriptor_, 0, 0};
  if (state_ == State::kConnecting) return {descriptor_, POLLOUT, 0};
  if (std::exchange(acknowledgementOwed_, false)) AcknowledgeNow();
  const int events = (readArmed_ ? POLLIN : 0) | (writeArmed_ ? POLLOUT : 0) |
                     (state_ == State::kConnected ? POLLRDHUP : 0);
  return {descriptor_, static_cast<short>(events), 0};
}

void AsyncSocket::AfterPoll(int readiness) {
  if (state_ == State::kConnecting) return FinishConnecting();
  const bool broken = (readiness & (POLLHUP | POLLERR)) != 0;
  const bool ended = broken || (readiness & POLLRDHUP) != 0 || state_ == State::kEnded;

  // The end of the stream counts as readable to poll, but is no FD_READ.
  if ((ended || (readiness & POLLIN) != 0) && std::exchange(readArmed_, false)) {
    if (!ended || UnreadBytes() > 0) Notify(FD_READ);
  }
  if ((broken || (readiness & POLLOUT) != 0) && std::exchange(writeArmed_, false)) {
    if (!broken) Notify(FD_WRITE);
  }
  if (ended && std::exchange(state_, State::kEnded) != State::kEnded) {
    // EPIPE is a reset that came after an orderly close, which Winsock has reported by then.
    const int failure = Failure();
    Notify(FD_CLOSE, failure == EPIPE ? 0 : failure);
  }
}

void AsyncSocket::FinishConnecting() {
  // These two mean that the connection was made and has ended since. It may have brought bytes.
  const int failure = Failure();
  if (failure != 0 && failure != ECONNRESET && failure != EPIPE) {
    state_ = State::kUnconnected;
    return Notify(FD_CONNECT, failure);
  }
  state_ = State::kConnected;
  Notify(FD_CONNECT);
  Notify(FD_WRITE);
}

// Linux delays an acknowledgement by 40 ms in the hope of a reply to carry it. We have read, have
// not replied and want more, which a peer using Nagle's algorithm (RFC 896) sends only after it.
void AsyncSocket::AcknowledgeNow() {
  const int on = 1;
  setsockopt(descriptor_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void AsyncSocket::NoteError(int error) {
  if (failure_ == 0 && error != EAGAIN && state_ != State::kUnconnected) failure_ = error;
}

int AsyncSocket::Failure() {
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length);
  NoteError(error);
  return failure_;
}

void AsyncSocket::Notify(int event, int error) {
  MessageQueue* queue = QueueOf(notification_.hwnd);
  if (queue == nullptr || (events_ & event) == 0) return;
  notification_.lParam = WSAMAKESELECTREPLY(event, WinsockCode(error));
  queue->Post(notification_);
}

// For a call made on another thread, while the window's own sleeps on the old set of events.
void AsyncSocket::WakeOwner() {
  if (MessageQueue* queue = QueueOf(notification_.hwnd)) queue->Wake();
}

}  // namespace kestorin::posix
