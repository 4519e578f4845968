// The application's side of a run: a component with every callback set. It reads all that an event
// hands it, checks the rules that events must keep, and can interfere from inside one.
#pragma once

#include <kestorin/sftp.h>

#include <functional>
#include <optional>

#include "fuzz/script.h"

namespace kestorin::fuzz {

class Client {
 public:
  // One at a time.
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Null once an event has destroyed the component.
  SftpHandle Handle() const { return handle_; }
  uint32_t State() const;
  void Connect();

  // Calls a method that starts an operation, unless one is running.
  void Start(const std::function<uint32_t(SftpHandle)>& method);
  bool Busy() const { return busy_; }
  // Of the last operation; nothing while it runs, and when it was refused.
  std::optional<uint16_t> Result() const { return result_; }

  // Chooses what to do in which of the coming events.
  void PlanInterference(Step& step);
  void CancelInterference() { eventsToGo_ = 0; }
  void SetForgiving(bool forgiving) { forgiving_ = forgiving; }

  // Pumps, and checks that the state agrees with the events so far.
  void Settle();
  // Closes the connection from the far end, which must end all that is under way.
  void ExpectCleanEnd();

 private:
  enum class Interference { kAbort, kDisconnect, kDestroy, kPump };

  static const SftpEvents kEvents;
  template <typename... Arguments>
  static int OnEvent(SftpHandle, Arguments... arguments);
  static int OnData(SftpHandle, const uint8_t* data, uint32_t length);
  static int OnListItems(SftpHandle, uint32_t count, const uint8_t* records);
  static int OnDone(SftpHandle, uint16_t code, const char* text);
  static int OnLoopError(SftpHandle, const char*, const char*, uint32_t, int* code,
                         const char* text);
  void Interfere();

  static inline Client* current_ = nullptr;

  SftpHandle handle_;
  bool busy_ = false;
  std::optional<uint16_t> result_;
  bool forgiving_ = false;  // A tree goes on after a failed item.
  Interference interference_ = Interference::kAbort;
  int eventsToGo_ = 0;
};

}  // namespace kestorin::fuzz
