// Real servers and tools for a test. tests/peers/run.py, which runs around the test program, starts
// them on request; its modules say which kinds there are, with their options and values.
#pragma once

#include <map>
#include <string>

#include "tests/support/system.h"

namespace kestorin::test {

// Values may hold any bytes.
using Values = std::map<std::string, std::string>;

// Lives as long as this object. A peer that fails throws, which fails the test.
class Peer {
 public:
  explicit Peer(const std::string& kind, Values options = {});

  // A value that the peer gave when it started.
  const std::string& operator[](const std::string& name) const;
  bool Has(const std::string& name) const { return values_.contains(name); }
  int Port() const { return std::stoi((*this)["port"]); }

  // Runs a method of the peer's Python class.
  Values Call(const std::string& method, Values arguments = {});
  // What its programs have printed so far.
  std::string Log() { return Call("log")["text"]; }

 private:
  Values Exchange(const Values& request);

  LoopbackConnection control_;
  Values values_;
};

}  // namespace kestorin::test
