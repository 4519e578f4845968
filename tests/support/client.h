// A component as an application sees it, with a record of its events and a message loop.
#pragma once

#include <kestorin/sftp.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/peer.h"

namespace kestorin::test {

// Only a failing test waits this long, so it leaves room for a busy machine.
inline constexpr std::chrono::seconds kDeadline{60};

// Runs this thread's message loop until the condition holds; false when the time is up first.
[[nodiscard]] bool PumpUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds limit = kDeadline);
void PumpFor(std::chrono::milliseconds duration);

// One callback. Its arguments, as they came in, are sorted by type and keep their order.
struct Event {
  std::string name;                // As in SftpEvents.
  std::vector<uint64_t> numbers;   // StateChange has the new state after the previous one.
  std::vector<std::string> texts;  // Also the bytes of ListItems, RemoteData and ExtendedReply.
  std::vector<double> dates;
};

// Called after the event is recorded.
struct Hooks {
  std::function<void(uint16_t code, const char* text)> Connected;
  std::function<void()> Disconnected;
  std::function<void(uint32_t previousState)> StateChange;
  std::function<void(const char* fingerprint, int* accept)> HostFingerprint;
  std::function<void(uint64_t position, uint64_t total)> Progress;
  std::function<void(const char* text)> ListItem;
  std::function<void(uint16_t code, const char* text)> Done;
  std::function<void(uint64_t size, uint32_t uid, uint32_t gid, uint32_t permissions,
                     double accessTime, double modificationTime)>
      Attributes;
  std::function<void(const char* protocol, const char* identification, const char* serverToClient,
                     const char* clientToServer, const char* keyAlgorithms, int* accept)>
      CryptoInformation;
  std::function<void(uint32_t count, const uint8_t* records)> ListItems;
  std::function<void(const char* prompt, char** answer)> LoginPrompt;
  std::function<void(char* localPath, char* remotePath, uint32_t itemType, int* skip)> LoopItem;
  std::function<void(const char* first, const char* second, uint32_t number, int* code,
                     const char* text)>
      LoopError;
  std::function<void(const uint8_t* data, uint32_t length)> RemoteData;
  std::function<void(const uint8_t* data, uint32_t length)> ExtendedReply;
  std::function<void(const Event& event)> Any;  // Before the event's own hook.
};

// Stands for its handle: Sftp_MakeDir(client, "name").
class Client {
 public:
  Client();
  // Connected to the server, blocking and with no events on record; throws when that fails.
  explicit Client(const Peer& server);
  ~Client() { Destroy(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  operator SftpHandle() const { return handle_; }
  // Sftp_Destroy; a hook may call it.
  void Destroy();

  // Sets the peer's host and port, and its login and password if it has them.
  void Aim(const Peer& server);
  // Aim and a blocking Sftp_Connect. The component stays blocking.
  uint32_t Connect(const Peer& server);
  // The result of a method, blocking or not: client.Await(Sftp_MakeDir(client, "name")) is its
  // refusal or the code of its Done, for which it pumps. Throws when no Done comes.
  uint32_t Await(uint32_t started);

  // client.Get(Sftp_GetPort), client.Text(Sftp_GetLogin). Failures throw.
  template <class Value>
  Value Get(uint32_t (*getter)(SftpHandle, Value*)) const {
    Value value{};
    Require(getter(handle_, &value));
    return value;
  }
  std::string Text(const std::function<uint32_t(SftpHandle, char*, int*)>& getter) const;
  uint32_t State() const { return Get(Sftp_GetState); }

  std::vector<Event> Events(const std::string& name) const;
  size_t Count(const std::string& name) const { return Events(name).size(); }
  // Throws when there is none.
  Event Last(const std::string& name) const;
  // The events in order, as in "State(1) HostFingerprint Connected(30033) Disconnected State(0)".
  std::string Trace() const;

  std::vector<Event> events;
  std::optional<uint32_t> unawaitedDone;  // A Done may come before Await is called.
  Hooks on;
  SftpEvents table;  // Clear an entry to be an application without that callback.

 private:
  static void Require(uint32_t result);

  SftpHandle handle_;
};

}  // namespace kestorin::test
