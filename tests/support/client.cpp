/*
 * Drives one component for a test and keeps a record of its callbacks. Each callback in kRecorders
 * finds its Client by handle in a locked map, stores its arguments as an Event and then runs the
 * test's hooks. A blocking call returns its own result, while Await pumps window messages until a
 * Done has been recorded. A client is in the map from the end of its construction until Destroy.
 */
#include "tests/support/client.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace kestorin::test {
namespace {

// Callbacks get only the handle, and Tag is left to the tests.
std::mutex clientsLock;
std::map<SftpHandle, Client*> clients;

// Throws std::out_of_range for a handle that is not in the map. The lock covers the lookup only,
// not the use of the client afterwards.
Client& ClientOf(SftpHandle handle) {
  const std::lock_guard lock(clientsLock);
  return *clients.at(handle);
}

// Sorts an argument by its type. Other pointers are followed, so an int* to 5 adds 5 to numbers,
// the value before a hook can change it.
template <class Argument>
void Note(Event& event, Argument argument) {
  if constexpr (std::is_integral_v<Argument>) {
    event.numbers.push_back(argument);
  } else if constexpr (std::is_same_v<Argument, double>) {
    event.dates.push_back(argument);
  } else if constexpr (std::is_convertible_v<Argument, const char*>) {
    event.texts.push_back(argument);
  } else {
    Note(event, *argument);
  }
}

template <class... Arguments>
void NoteAll(Event& event, Arguments... arguments) {
  (Note(event, arguments), ...);
}

// Preferred to the template for these exact types, which would note just the first byte. The
// explicit length keeps zero bytes.
void NoteAll(Event& event, const uint8_t* data, uint32_t length) {
  event.numbers.push_back(length);
  event.texts.emplace_back(data, data + length);
}

void NoteAll(Event& event, uint32_t count, const uint8_t* records) {
  event.numbers.push_back(count);
  event.texts.emplace_back(records, records + count * sizeof(SftpItemRecord));
}

template <class Hook, class... Arguments>
int Record(const char* name, Hook Hooks::*hook, SftpHandle handle, Arguments... arguments) {
  Client& client = ClientOf(handle);
  Event event;
  event.name = name;
  NoteAll(event, arguments...);
  if (event.name == "StateChange") event.numbers.push_back(client.State());
  // A blocking call returns its result itself. A Done kept from it would end a later Await too
  // early.
  if (event.name == "Done" && !client.Get(Sftp_GetBlocking))
    client.unawaitedDone = event.numbers[0];
  // Stored before the hooks run, so a hook already finds this event in Events, Last and Trace.
  client.events.push_back(event);
  // Copies, because a hook may replace itself.
  if (const auto any = client.on.Any) any(event);
  if (const Hook own = client.on.*hook) own(arguments...);
  return 0;
}

#define RECORDER(event)                                         \
  .event = [](SftpHandle handle, auto... arguments) {           \
    return Record(#event, &Hooks::event, handle, arguments...); \
  }

const SftpEvents kRecorders = {
    RECORDER(Connected),
    RECORDER(Disconnected),
    RECORDER(StateChange),
    RECORDER(HostFingerprint),
    RECORDER(Progress),
    RECORDER(ListItem),
    RECORDER(Done),
    RECORDER(Attributes),
    RECORDER(CryptoInformation),
    RECORDER(ListItems),
    RECORDER(LoginPrompt),
    RECORDER(LoopItem),
    RECORDER(LoopError),
    RECORDER(RemoteData),
    RECORDER(ExtendedReply),
};

}  // namespace

// Checks the condition before each message, so one that already holds dispatches nothing. It sees
// only messages for the calling thread.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  constexpr DWORD kPollMilliseconds = 10;  // For conditions that no message announces.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&message);
    } else {
      // Without MWMO_INPUTAVAILABLE the wait would ignore messages that an earlier peek has seen
      // but left in the queue.
      MsgWaitForMultipleObjectsEx(0, nullptr, kPollMilliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
  return true;
}

void PumpFor(std::chrono::milliseconds duration) {
  std::ignore = PumpUntil([] { return false; }, duration);
}

Client::Client() : table(kRecorders), handle_(Sftp_Create(&table)) {
  if (!handle_) throw std::runtime_error("Sftp_Create failed");
  const std::lock_guard lock(clientsLock);
  clients[handle_] = this;
}

Client::Client(const Peer& server) : Client() {
  Require(Connect(server));
  events.clear();
}

void Client::Destroy() {
  if (!handle_) return;
  {
    // Released before Sftp_Destroy, because ClientOf would deadlock if a callback took this lock
    // again on the same thread.
    const std::lock_guard lock(clientsLock);
    clients.erase(handle_);
  }
  Sftp_Destroy(std::exchange(handle_, nullptr));
}

void Client::Aim(const Peer& server) {
  Require(Sftp_SetHostname(handle_, server.Has("host") ? server["host"].c_str() : "127.0.0.1"));
  Require(Sftp_SetPort(handle_, server.Port()));
  if (server.Has("login")) Require(Sftp_SetLogin(handle_, server["login"].c_str()));
  if (server.Has("password")) Require(Sftp_SetPassword(handle_, server["password"].c_str()));
}

uint32_t Client::Connect(const Peer& server) {
  Aim(server);
  Require(Sftp_SetBlocking(handle_, 1));
  return Sftp_Connect(handle_);
}

uint32_t Client::Await(uint32_t started) {
  // A call that failed to start has no Done to wait for. Without a handle it still waits, so a
  // Done can be awaited after Destroy.
  if (started != SFTP_OK || (handle_ && Get(Sftp_GetBlocking))) return started;
  if (!PumpUntil([this] { return unawaitedDone.has_value(); })) {
    throw std::runtime_error("no Done after: " + Trace());
  }
  // Emptied here, so that the next Await waits for a Done of its own.
  return *std::exchange(unawaitedDone, {});
}

std::string Client::Text(const std::function<uint32_t(SftpHandle, char*, int*)>& getter) const {
  int size = 0;
  getter(handle_, nullptr, &size);
  std::string text(size, 0);
  Require(getter(handle_, text.data(), &size));
  // The size includes the terminating zero: "abc" gives 4, of which 3 characters are kept.
  return text.substr(0, size > 0 ? size - 1 : 0);
}

std::vector<Event> Client::Events(const std::string& name) const {
  std::vector<Event> found;
  for (const Event& event : events) {
    if (event.name == name) found.push_back(event);
  }
  return found;
}

Event Client::Last(const std::string& name) const {
  const std::vector<Event> found = Events(name);
  if (found.empty()) throw std::runtime_error("no " + name + " in: " + Trace());
  return found.back();
}

std::string Client::Trace() const {
  std::string trace;
  for (const Event& event : events) {
    if (!trace.empty()) trace += ' ';
    if (event.name == "StateChange") {
      // Record puts State() after the event's own number, hence index 1.
      trace += "State(" + std::to_string(event.numbers[1]) + ')';
    } else if (event.name == "Connected" || event.name == "Done") {
      trace += event.name + '(' + std::to_string(event.numbers[0]) + ')';
    } else {
      trace += event.name;
    }
  }
  return trace;
}

void Client::Require(uint32_t result) {
  if (result != SFTP_OK) throw std::runtime_error("a call gave " + std::to_string(result));
}

}  // namespace kestorin::test
