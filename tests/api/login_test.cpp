// Each way to log in, and the order in which they are tried.
#include <gmock/gmock.h>

#include "tests/support/client.h"
#include "tests/support/folder.h"
#include "tests/support/scripted_server.h"

namespace kestorin::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Connects with these credentials in place of the server's own.
uint32_t LogIn(Client& client, const Peer& server, uint32_t authentication, const char* password) {
  // Aim comes first, because the settings after it are meant to replace what it took from the
  // server.
  client.Aim(server);
  // Without blocking, Sftp_Connect would return before the login is decided, and its result would
  // say nothing about the credentials.
  Sftp_SetBlocking(client, 1);
  Sftp_SetAuthentication(client, authentication);
  Sftp_SetPassword(client, password);
  return Sftp_Connect(client);
}

// Key files that are made once, named after the type that ssh-keygen is given.
const Scratch& Keys() {
  static const Scratch keys;
  // The first key of the loop stands for the whole set. The shell splits each name: "ecdsa384"
  // without its digits is the type "ecdsa", and without its letters the size "384".
  if (!keys.Exists("rsa2048")) {
    keys.Shell(R"(for key in rsa2048 dsa1024 ecdsa256 ecdsa384 ecdsa521; do
                    ssh-keygen -q -t ${key//[0-9]} -b ${key//[a-z]} -m PEM -N '' -f $key
                  done)");
  }
  return keys;
}

// A failed ASSERT leaves this helper but not the test that called it, which goes on without a key.
void LoadKey(Client& client, const char* name) {
  ASSERT_EQ(Sftp_LoadPrivateKey(client, Keys().Local(name).c_str(), ""), SFTP_OK);
}

// The length goes along, so the bytes may be a binary blob from KeyBlob, PEM text or plain
// nonsense.
void SetKey(Client& client, const std::string& bytes) {
  Sftp_SetPrivateKey(client, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string KeyBlob(const char* name) {
  Client client;
  LoadKey(client, name);
  std::string blob(10000, 0);
  // Goes in as the room in the buffer and comes back as the length of the key, to which the result
  // is cut.
  int size = blob.size();
  Sftp_GetPrivateKey(client, reinterpret_cast<uint8_t*>(blob.data()), &size);
  return blob.substr(0, size);
}

using RealServer = testing::TestWithParam<std::string>;

TEST_P(RealServer, TakesTheRightPasswordOnly) {
  const Peer server(GetParam());
  Client client;
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_PASSWORD, "wrong"), SFTP_ERR_LOGIN_REFUSED);
  // The same client goes on after the refusal, now with the server's own password.
  EXPECT_EQ(client.Connect(server), SFTP_OK);
}

// OpenSSH refuses SHA-1 signatures here, so an RSA key has to be offered as what it signs with.
TEST_P(RealServer, TakesEachTypeOfKey) {
  Values options = {{"authorized_keys", Keys().Shell("cat *.pub")}};
  // OpenSSH has ssh-dss switched off by default, and the option is its own, so the other servers
  // do not get it.
  if (GetParam() == "openssh") options["config"] = "PubkeyAcceptedAlgorithms +ssh-dss";
  const Peer server(GetParam(), options);
  for (const char* key : {"rsa2048", "dsa1024", "ecdsa256", "ecdsa384", "ecdsa521"}) {
    Client client;
    LoadKey(client, key);
    EXPECT_EQ(LogIn(client, server, SFTP_AUTH_PUBLIC_KEY, ""), SFTP_OK) << key;
  }
  // The file's text goes in unparsed here, where the loop above let the component read the file.
  for (const char* key : {"rsa2048", "dsa1024"}) {
    Client client;
    SetKey(client, Keys().Read(key));
    EXPECT_EQ(LogIn(client, server, SFTP_AUTH_PUBLIC_KEY, ""), SFTP_OK) << key << " as PEM text";
  }
}

// The server is given no authorized keys, so the key is refused both times. The client keeps it
// between the two calls, and the password alone makes the difference.
TEST_P(RealServer, AnUnknownKeyIsFollowedByThePasswordIfThereIsOne) {
  const Peer server(GetParam());
  Client client;
  LoadKey(client, "ecdsa384");
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_PUBLIC_KEY, ""), SFTP_ERR_LOGIN_REFUSED);
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_PUBLIC_KEY, server["password"].c_str()), SFTP_OK);
}

// The parameter becomes part of the test's name, so a server added here may have only letters,
// digits and underscores in its name.
INSTANTIATE_TEST_SUITE_P(, RealServer, testing::Values("openssh", "dropbear", "asyncssh"),
                         [](const auto& test) { return test.param; });

TEST(Login, AServerMayWantBothKeyAndPassword) {
  // The comma makes OpenSSH demand both methods, in this order: the accepted key is a partial
  // success, and the password has to follow in the same connection.
  Peer server("openssh", {{"config", "AuthenticationMethods publickey,password"},
                          {"authorized_keys", Keys().Read("rsa2048.pub")}});
  Client client;
  LoadKey(client, "rsa2048");
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_KEY_AND_PASSWORD, server["password"].c_str()), SFTP_OK);
}

TEST(Login, AnRsaKeySignsWithTheBestHashThatTheServerNames) {
  // The first case shows that the hash counts and not the position. In the second, the empty entry
  // is passed over and "rsa-sha2-512x" is no match for the name it begins with, which leaves
  // SHA-256. A list that names nothing leads to ssh-rsa.
  const std::pair<std::string, std::string> kCases[] = {
      {"rsa-sha2-256,rsa-sha2-512", "rsa-sha2-512"},
      {"ssh-rsa,,rsa-sha2-256,rsa-sha2-512x", "rsa-sha2-256"},
      {"", "ssh-rsa"},
  };
  for (const auto& [named, used] : kCases) {
    // The extension called 'other' has an algorithm name as its value, which must not be mistaken
    // for the list in 'server-sig-algs'. The authenticate script skips the flag byte, notes the
    // algorithm of the request and refuses, so the result of LogIn does not matter.
    ScriptedServer server(
        {{"methods", "publickey"},
         {"accept_service", "send(EXT_INFO, 2, 'other', 'rsa-sha2-512', 'server-sig-algs', '" +
                                named + "'); usual()"},
         {"authenticate", "message.take(1); note(message.string().decode()); refuse()"}});
    Client client;
    LoadKey(client, "rsa2048");
    LogIn(client, server, SFTP_AUTH_PUBLIC_KEY, "");
    EXPECT_THAT(server.HeardInAll(), HasSubstr("publickey(" + used + ")"));
  }
}

TEST(Login, NameAndPasswordTravelAsUtf8) {
  // The name holds a character that the ANSI code page may lack, so it would not survive a detour
  // through ANSI.
  const Peer server("asyncssh", {{"login", "jürgen日"}, {"password", "pä€"}});
  EXPECT_EQ(Client().Connect(server), SFTP_OK);
}

TEST(Login, AServerMayWantNothing) {
  const Peer server("asyncssh", {{"methods", "none"}});
  Client client;
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_KEYBOARD_INTERACTIVE, ""), SFTP_OK);
}

// The callback gives its answers in ANSI, and they go out in UTF-8 (RFC 4252 section 8).
TEST(Login, AnExpiredPasswordIsChangedThroughThePrompt) {
  const Peer server("asyncssh", {{"expired", "yes"}});
  Client client;
  // Nobody answers the prompt yet, so the expired password is refused. The prompt carries the
  // server's message and no default answer.
  EXPECT_EQ(client.Connect(server), SFTP_ERR_LOGIN_REFUSED);
  EXPECT_THAT(client.Last("LoginPrompt").texts, ElementsAre("Your password has expired", ""));

  // The callback hands out a pointer into this string, so it has to outlive the connect.
  std::string fresh = Ansi("frîsch€");
  client.on.LoginPrompt = [&](const char*, char** answer) { *answer = fresh.data(); };
  EXPECT_EQ(client.Connect(server), SFTP_OK);
  EXPECT_EQ(client.Text(Sftp_GetPassword), server["password"]);
  Client later;
  // The new password is given in UTF-8 here and was given in ANSI above. That both fit shows that
  // the server received the same text.
  EXPECT_EQ(LogIn(later, server, SFTP_AUTH_PASSWORD, "frîsch€"), SFTP_OK);
}

// Likewise RFC 4256 section 3.4.
TEST(Login, PromptsAreAnsweredByTheCallback) {
  // Commas part the prompts of one round and line breaks the rounds, so the empty line is a round
  // without prompts. It has to be answered as well but raises no event: 2 + 0 + 1 prompts make the
  // 3 counted below.
  const Peer server("asyncssh", {{"methods", "keyboard-interactive"},
                                 {"prompts", "Clé: =çà€,Nothing: =\n\nCode: =çà€"}});
  Client client;
  std::string code = Ansi("çà€");
  // "Clé" and "Code" get the code. "Nothing" gets a null pointer, which goes out as the empty
  // answer that the server expects there.
  client.on.LoginPrompt = [&](const char* prompt, char** answer) {
    *answer = *prompt == 'C' ? code.data() : nullptr;
  };
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_KEYBOARD_INTERACTIVE, ""), SFTP_OK);
  ASSERT_EQ(client.Count("LoginPrompt"), 3u);
  EXPECT_THAT(client.Events("LoginPrompt")[0].texts, ElementsAre(Ansi("Clé: "), ""));
}

// A line is shown in ANSI, where "日" may be "?", but one left alone goes out as it was.
TEST(Login, ThePasswordsLinesAreTheDefaultAnswers) {
  // Three lines serve four prompts: A and B take the first two, C the last, and D the last again.
  // The lines end in "\r\n" and "\n" by turns, and neither may reach the server as part of an
  // answer.
  const Peer server("asyncssh", {{"methods", "keyboard-interactive"},
                                 {"prompts", "A=öne,B=twö日\nC=läst€,D=läst€"}});
  for (const bool withCallback : {true, false}) {
    Client client;
    // An empty entry in the table means that there is nobody to ask, and the lines go out as they
    // are.
    if (!withCallback) client.table.LoginPrompt = nullptr;
    EXPECT_EQ(LogIn(client, server, SFTP_AUTH_PASSWORD, "öne\r\ntwö日\nläst€"), SFTP_OK);
    if (!withCallback) continue;
    std::vector<std::string> shown;
    for (const Event& prompt : client.Events("LoginPrompt")) shown.push_back(prompt.texts.at(1));
    EXPECT_THAT(shown, ElementsAre(Ansi("öne"), Ansi("twö日"), Ansi("läst€"), Ansi("läst€")));
  }
}

TEST(Login, SecurIdSendsThePasswordAsPasscode) {
  // Password is on offer too, but the method with the "@" goes first, and its success leaves no
  // password request before CHANNEL_OPEN.
  ScriptedServer server({{"methods", "password,user@example.com"}});
  Client client;
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_SECURID, "secret"), SFTP_OK);
  EXPECT_THAT(server.Heard(), HasSubstr("none user@example.com CHANNEL_OPEN"));
}

TEST(Login, EachAllowedMethodIsTriedOnceInOrder) {
  constexpr char kAll[] = "keyboard-interactive,password,user@example.com,publickey";
  const struct {
    uint32_t authentication;
    const char* password;
    const char* listed;
    std::string tried;
  } kCases[] = {
      {SFTP_AUTH_KEY_AND_PASSWORD, "x", kAll, "none publickey password keyboard-interactive"},
      {SFTP_AUTH_PASSWORD, "x", kAll, "none password keyboard-interactive"},
      {SFTP_AUTH_PASSWORD, "x", "publickey", "none password"},
      {SFTP_AUTH_PUBLIC_KEY, "", kAll, "none publickey"},
      {SFTP_AUTH_PUBLIC_KEY, "", "publickey-hostbound,xpublickey", "none"},
      {SFTP_AUTH_SECURID, "x", kAll, "none user@example.com password"},
      {SFTP_AUTH_KEYBOARD_INTERACTIVE, "", kAll, "none keyboard-interactive"},
      {99, "", kAll, "none"},
  };
  for (const auto& [authentication, password, listed, tried] : kCases) {
    ScriptedServer server({{"methods", listed}});
    Client client;
    // The key is there in each case, so a missing publickey attempt comes from the chosen
    // authentication.
    LoadKey(client, "ecdsa256");
    EXPECT_EQ(LogIn(client, server, authentication, password), SFTP_ERR_LOGIN_REFUSED);
    EXPECT_THAT(server.HeardInAll(), testing::EndsWith("SERVICE_REQUEST " + tried));
  }
}

TEST(Login, AnUnusableKeyGivesWayToThePassword) {
  std::string offTheCurve = KeyBlob("ecdsa256");
  // One flipped bit spoils the key while its length and its beginning stay as they were. No
  // publickey request goes out for it, although the server lists that method first.
  offTheCurve.back() ^= 1;
  for (const std::string& key : {offTheCurve, std::string("no key at all")}) {
    ScriptedServer server({{"methods", "publickey,password"}});
    Client client;
    SetKey(client, key);
    EXPECT_EQ(LogIn(client, server, SFTP_AUTH_KEY_AND_PASSWORD, "secret"), SFTP_OK);
    EXPECT_THAT(server.Heard(), HasSubstr("none password CHANNEL_OPEN"));
  }
}

TEST(Login, ACutRsaKeyIsAnError) {
  const ScriptedServer server({{"methods", "publickey,password"}});
  Client client;
  // Unlike the unusable keys above, a blob that breaks off ends the login with an error, and the
  // password is not tried.
  SetKey(client, KeyBlob("rsa2048").substr(0, 300));
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_KEY_AND_PASSWORD, "secret"), SFTP_ERR_KEY_TYPE);
}

TEST(Login, NothingIsSignedForAKeyThatWeDidNotOffer) {
  ScriptedServer server({{"methods", "publickey"},
                         {"authenticate", "send(USERAUTH_60, ECDSA, string(host_key_blob()))"}});
  Client client;
  LoadKey(client, "ecdsa256");
  EXPECT_EQ(LogIn(client, server, SFTP_AUTH_PUBLIC_KEY, ""), SFTP_ERR_LOGIN_REFUSED);
  EXPECT_THAT(server.HeardInAll(), testing::EndsWith("none publickey"));
}

TEST(Login, QuirkyServersGetTheKeyTheirWay) {
  const struct {
    const char* identification;
    std::string onSignature;
    uint32_t result;
  } kCases[] = {
      {"SSH-2.0-2.1.0 Old", "check_signature(session_id); send(USERAUTH_SUCCESS)", SFTP_OK},
      {"SSH-2.0-2.2.0", "check_signature(string(session_id)); send(USERAUTH_SUCCESS)", SFTP_OK},
      {"SSH-2.0-CoreFTP-0.3", "send(SERVICE_ACCEPT, 'ssh-connection')", SFTP_OK},
      {"SSH-2.0-Other", "send(SERVICE_ACCEPT, 'ssh-connection')", SFTP_ERR_PROTOCOL},
  };
  for (const auto& [identification, onSignature, result] : kCases) {
    // The first byte of the rest tells whether the request is signed. An unsigned one is an offer,
    // and the script echoes algorithm and key to approve it; the signed one that follows runs the
    // case's own line.
    const ScriptedServer server(
        {{"identification", identification},
         {"methods", "publickey"},
         {"authenticate",
          "if message.rest[0]: " + onSignature + "\nelse: send(USERAUTH_60, message.rest[1:])"}});
    Client client;
    LoadKey(client, "ecdsa256");
    EXPECT_EQ(LogIn(client, server, SFTP_AUTH_PUBLIC_KEY, ""), result) << identification;
  }
}

}  // namespace
}  // namespace kestorin::test
