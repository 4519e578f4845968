/*
 * Exchanges single lines with a daemon on a loopback port, each a row of name=value words with the
 * values in hex. The constructor sends the token, then a request with the "kind", and keeps the
 * reply as the peer's values. Call sends its requests over the same connection, one at a time,
 * each waiting for its reply.
 */
#include "tests/support/peer.h"

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace kestorin::test {
namespace {

struct Daemon {
  int port = 0;
  std::string token;
};

Daemon FindDaemon() {
  const char* setting = std::getenv("KESTORIN_PEERS");
  if (!setting) throw std::runtime_error("run this program with ctest or tests/peers/run.py");
  Daemon daemon;
  std::istringstream(setting) >> daemon.port >> daemon.token;
  return daemon;
}

std::string Encode(const Values& values) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  for (const auto& [name, value] : values) {
    line += name + '=';
    // Hex keeps blanks, "=" and newlines in a value apart from the separators: "a b" becomes
    // 612062. Names are sent as they are, so they must contain none of these.
    for (const uint8_t byte : value) line += {kDigits[byte >> 4], kDigits[byte & 15]};
    line += ' ';
  }
  return line + '\n';
}

Values Decode(const std::string& line) {
  Values values;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    // The entry is made even when no digits follow, so Has finds a value that is empty.
    std::string& value = values[word.substr(0, equals)];
    for (size_t at = equals + 1; at < word.size(); at += 2) {
      uint8_t byte = 0;
      std::from_chars(&word[at], &word[at + 2], byte, 16);
      value += static_cast<char>(byte);
    }
  }
  return values;
}

}  // namespace

Peer::Peer(const std::string& kind, Values options) : control_(FindDaemon().port) {
  control_.Send(FindDaemon().token + '\n');
  options["kind"] = kind;
  values_ = Exchange(options);
}

const std::string& Peer::operator[](const std::string& name) const {
  if (!Has(name)) throw std::runtime_error("the peer has no value named " + name);
  return values_.at(name);
}

Values Peer::Call(const std::string& method, Values arguments) {
  arguments["method"] = method;
  return Exchange(arguments);
}

Values Peer::Exchange(const Values& request) {
  control_.Send(Encode(request));
  std::string line;
  // A reply may arrive in several pieces; only the newline ends it.
  while (!line.ends_with('\n')) {
    const std::string more = control_.Receive();
    if (more.empty()) throw std::runtime_error("the peer daemon has gone");
    line += more;
  }
  Values reply = Decode(line);
  if (reply.contains("error")) throw std::runtime_error(reply["error"]);
  return reply;
}

}  // namespace kestorin::test
