/*
 * Receives the component's events, reads their data and aborts the run through Check when a rule
 * is broken. The static handlers find their object through current_, and all of them pass through
 * OnEvent, which also counts down to a planned interference. Start raises busy_ and OnDone lowers
 * it; Settle pumps the wire and compares that flag with the component's own state. An interference
 * can destroy the component in the middle of an event, after which handle_ is null.
 */
#include "fuzz/client.h"

#include <sanitizer/asan_interface.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "fuzz/wire.h"

namespace kestorin::fuzz {
namespace {

// Asks AddressSanitizer about the whole range, so freed memory or an overrun is found without a
// loop over the bytes.
void Inspect(const void* data, size_t size) {
  Check(!__asan_region_is_poisoned(const_cast<void*>(data), size), "an event's data is readable");
}

// Strings are checked up to and including their terminator; numbers and other pointers are passed
// over.
template <typename Argument>
void Inspect([[maybe_unused]] Argument argument) {
  if constexpr (std::is_convertible_v<Argument, const char*>) {
    Inspect(argument, std::strlen(argument) + 1);
  }
}

}  // namespace

template <typename... Arguments>
int Client::OnEvent(SftpHandle handle, Arguments... arguments) {
  Check(handle == current_->handle_, "no event follows Destroy");
  (Inspect(arguments), ...);
  // With eventsToGo_ at 3, two events pass and the third interferes; 0 means that nothing is
  // planned. The arguments are inspected first, since interfering may end their lifetime.
  if (current_->eventsToGo_ > 0 && --current_->eventsToGo_ == 0) current_->Interfere();
  return 0;
}

const SftpEvents Client::kEvents = {
    .Connected = OnEvent,
    .Disconnected = OnEvent,
    .StateChange = OnEvent,
    .HostFingerprint = OnEvent,
    .Progress = OnEvent,
    .ListItem = OnEvent,
    .Done = OnDone,
    .Attributes = OnEvent,
    .CryptoInformation = OnEvent,
    .ListItems = OnListItems,
    .LoginPrompt = OnEvent,
    .LoopItem = OnEvent,
    .LoopError = OnLoopError,
    .RemoteData = OnData,
    .ExtendedReply = OnData,
};

// Here the data is inspected after OnEvent, so it must stay readable even if the application has
// just aborted or destroyed the component.
int Client::OnData(SftpHandle handle, const uint8_t* data, uint32_t length) {
  OnEvent(handle);
  Inspect(data, length);
  return 0;
}

int Client::OnListItems(SftpHandle handle, uint32_t count, const uint8_t* records) {
  return OnData(handle, records, count * sizeof(SftpItemRecord));
}

// Lowers busy_ before OnEvent, so that an interference there finds the operation ended. A Done
// without a running operation is accepted only if it reports a disconnect.
int Client::OnDone(SftpHandle handle, uint16_t code, const char* text) {
  if (std::exchange(current_->busy_, false)) {
    current_->result_ = code;
  } else {
    Check(code >= SFTP_ERR_DISCONNECT_BASE, "an operation has only one Done");
  }
  return OnEvent(handle, text);
}

int Client::OnLoopError(SftpHandle handle, const char*, const char*, uint32_t, int* code,
                        const char* text) {
  Check(*code != SFTP_OK, "LoopError tells of a failure");
  if (current_->forgiving_) *code = SFTP_OK;
  return OnEvent(handle, text);
}

Client::Client() : handle_(Sftp_Create(&kEvents)) {
  current_ = this;
  Sftp_SetHostname(handle_, "127.0.0.1");
  Sftp_SetLogin(handle_, "tester");
  Sftp_SetPassword(handle_, "first line\nsecond line");
}

Client::~Client() { Sftp_Destroy(std::exchange(handle_, nullptr)); }

uint32_t Client::State() const {
  uint32_t state = SFTP_STATE_DISCONNECTED;
  Sftp_GetState(handle_, &state);
  return state;
}

void Client::Connect() {
  Check(Sftp_Connect(handle_) == SFTP_OK, "the settings allow a connection");
  Settle();
}

// Raises busy_ before the call because Done may arrive while the method still runs. After a
// refusal result_ must still be empty, and busy_ is lowered here as no Done will do it.
void Client::Start(const std::function<uint32_t(SftpHandle)>& method) {
  if (std::exchange(busy_, true)) return;
  result_.reset();
  if (method(handle_) == SFTP_OK) return;
  Check(!result_, "a refused method raises no Done");
  busy_ = false;
}

void Client::PlanInterference(Step& step) {
  using enum Interference;
  interference_ = step.OneOf({kAbort, kDisconnect, kDestroy, kPump});
  // A byte of 0 to 255 picks the first to the 256th coming event.
  eventsToGo_ = step.Byte() + 1;
}

void Client::Interfere() {
  switch (interference_) {
    case Interference::kAbort:
      Sftp_Abort(handle_);
      break;
    case Interference::kDisconnect:
      Sftp_Disconnect(handle_);
      break;
    case Interference::kDestroy:
      // The handle is cleared before the call, so an event raised during the destruction already
      // fails the check in OnEvent.
      Sftp_Destroy(std::exchange(handle_, nullptr));
      // No Done can follow to lower it.
      busy_ = false;
      break;
    case Interference::kPump:
      // Set before pumping, so that events raised inside this very pump nest further pumps.
      eventsToGo_ = 1;  // And so in every event from now on.
      wire::Pump();
      break;
  }
}

void Client::Settle() {
  wire::Pump();
  Check(busy_ == (State() > SFTP_STATE_CONNECTED), "an operation's state lasts until its Done");
}

void Client::ExpectCleanEnd() {
  wire::Close();
  Settle();
  Check(State() == SFTP_STATE_DISCONNECTED, "a closed connection leaves state 0");
}

}  // namespace kestorin::fuzz
