// The little that the tests need of the operating system itself, apart from the code under test.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestorin::test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The path by which this program reaches a Unix path: on drive Z under Wine. Both are UTF-8.
std::string NativePath(std::string_view unixPath);

// UTF-8 text in the ANSI code page, as callbacks get it and some functions take it.
std::string Ansi(std::string_view utf8);
// Always on Linux; on Windows where the program's manifest asks for it.
bool AnsiIsUtf8();

// The processor time that the calling thread has used.
std::chrono::microseconds ThreadCpuTime();

// How many descriptors, or handles under Windows, the process has open.
int OpenDescriptors();
// Wine opens a few for itself when a service is first used, and keeps them.
inline constexpr int kOpenedOnFirstUse = kWindows ? 3 : 0;

// Sets a variable of this process's environment for as long as it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string previous_;
};

// A blocking TCP connection to a loopback port. Failures throw.
class LoopbackConnection {
 public:
  explicit LoopbackConnection(int port);
  // Waits until the other side has closed too.
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  void Send(std::string_view bytes);
  // What has arrived; nothing at the end of the stream.
  std::string Receive();

 private:
  intptr_t socket_;
};

}  // namespace kestorin::test
