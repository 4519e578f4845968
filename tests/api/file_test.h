// The fixture of the tests of file operations: a server, a connected component, and a folder on
// each side. Relative remote paths start in `remote`.
#pragma once

#include <gmock/gmock.h>

#include <ostream>

#include "tests/support/client.h"
#include "tests/support/folder.h"
#include "tests/support/relay.h"

namespace kestorin::test {

struct Setting {
  std::string server;
  bool blocking;
};

inline void PrintTo(const Setting& setting, std::ostream* out) {
  *out << setting.server << (setting.blocking ? "_blocking" : "_events");
}

inline auto BothModesOf(std::initializer_list<const char*> servers) {
  std::vector<Setting> settings;
  for (const char* server : servers) settings.insert(settings.end(), {{server, 1}, {server, 0}});
  return testing::ValuesIn(settings);
}

// Runs each test of the suite on each of the servers, blocking and not.
#define INSTANTIATE_ON(suite, ...) \
  INSTANTIATE_TEST_SUITE_P(, suite, BothModesOf({__VA_ARGS__}), testing::PrintToStringParamName())

// Large enough to be interrupted with the pipeline full.
inline constexpr size_t kManyRequests = 3'000'000;

class FileTest : public testing::TestWithParam<Setting> {
 protected:
  FileTest() { Connect(server); }

  // Also anew, for the properties that only a new connection reads.
  void Connect(const Peer& peer) {
    Sftp_Disconnect(client);
    ASSERT_EQ(client.Connect(peer), SFTP_OK);
    Sftp_SetBlocking(client, GetParam().blocking);
  }

  // Runs an operation to its end and returns its code, leaving only its events on record. It must
  // raise one Done, return what its mode promises, and leave the component idle.
  template <class Method, class... Arguments>
  uint32_t Run(const Method& method, const Arguments&... arguments) {
    client.events.clear();
    client.unawaitedDone.reset();
    const uint32_t returned = method(client, Plain(arguments)...);
    client.Await(returned);
    EXPECT_EQ(client.Count("Done"), 1u) << "returned " << returned;
    const uint32_t code = client.Last("Done").numbers[0];
    EXPECT_EQ(returned, GetParam().blocking ? code : 0u);
    EXPECT_EQ(client.Get(Sftp_GetLastError), code);
    EXPECT_EQ(client.State(),
              client.Count("Disconnected") ? SFTP_STATE_DISCONNECTED : SFTP_STATE_CONNECTED);
    return code;
  }

  // For a call that ends at once, without any event.
  template <class Method, class... Arguments>
  uint32_t AtOnce(const Method& method, const Arguments&... arguments) {
    client.events.clear();
    const uint32_t returned = method(client, Plain(arguments)...);
    EXPECT_EQ(client.Trace(), "");
    return returned;
  }

  std::string DoneText() const { return client.Last("Done").texts[0]; }
  std::string ListItem() const { return client.Text(Sftp_GetListItem); }

  void SetRules(const std::string& rules) { relay::SetRules(server, rules); }
  relay::Lines Requests(const std::string& prefix = "") { return relay::Requests(server, prefix); }

  // The next operation gets its own answer, and by then every handle from the relay is closed.
  void ExpectCleanSession() {
    EXPECT_EQ(Run(Sftp_RealPath, "."), SFTP_OK);
    EXPECT_EQ(ListItem(), remote.Remote());
    if (GetParam().server == "relay") {
      EXPECT_EQ(Requests("CLOSE").size(), Requests("HANDLE").size());
    }
  }

  Peer server{GetParam().server};
  Folder remote{server["root"]};
  Scratch local;
  Client client;

 private:
  template <class Value>
  static const Value& Plain(const Value& value) {
    return value;
  }
  static const char* Plain(const std::string& text) { return text.c_str(); }
};

inline const uint8_t* BytesOf(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

inline uint8_t* RoomOf(std::string& text) { return reinterpret_cast<uint8_t*>(text.data()); }

inline std::string Repeated(const std::string& text, size_t count) {
  std::string all;
  while (count--) all += text;
  return all;
}

}  // namespace kestorin::test
