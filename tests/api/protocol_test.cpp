// Servers that are odd, broken or hostile.
#include <gmock/gmock.h>

#include "tests/support/client.h"
#include "tests/support/round_trip.h"
#include "tests/support/scripted_server.h"

namespace kestorin::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// The script is Python that runs in place of the server's step of that name; for "identification"
// it is the line itself. Both pointers are borrowed, so a script that is put together at run time
// must outlive the case.
struct Case {
  const char* step;
  const char* script;
  uint32_t result;
};

// Blocking connects against a server in which one step is replaced.
void ExpectConnectResults(const std::vector<Case>& cases, Values settings = {}) {
  for (const auto& [step, script, result] : cases) {
    SCOPED_TRACE(std::string(step) + ": " + script);
    // The replaced step goes in last and wins over a setting of the same name. Each case has its
    // own server and client, so nothing carries over from a connect that failed.
    Values options = settings;
    options[step] = script;
    ScriptedServer server(options);
    Client client;
    // With a limit, a client that waits for something that never comes ends with the wrong result
    // instead of holding up the whole run.
    Sftp_SetTimeout(client, 20);
    // The client asks for compression only in cases whose server settings mention it.
    Sftp_SetCompression(client, settings.contains("compression") ? 6 : 0);
    EXPECT_EQ(client.Connect(server), result);
    EXPECT_EQ(client.State(), result == SFTP_OK ? SFTP_STATE_CONNECTED : SFTP_STATE_DISCONNECTED);
    server.Heard();  // Throws if the script itself has failed.
  }
}

TEST(Identification, OnlyVersionTwoIsTaken) {
  // A server that announces 1.99 speaks version two as well. Another well-formed version gets an
  // error of its own, while a line without a minor version does not count as SSH at all.
  ExpectConnectResults({
      {"identification", "SSH-1.99-Both", SFTP_OK},
      {"identification", "SSH-2.7-Later with a comment", SFTP_OK},
      {"identification", "SSH-1.5-Old", SFTP_ERR_PROTOCOL_VERSION},
      {"identification", "SSH-3.0-New", SFTP_ERR_PROTOCOL_VERSION},
      {"identification", "SSH-2-NoMinor", SFTP_ERR_NOT_SSH},
  });
}

// The exchange hash covers the line, so a cut one fails the signature check.
TEST(Identification, TheLineIsTakenOnlyWhenItIsWhole) {
  // The pauses cut the line once in the middle of a word and once between the carriage return and
  // the line feed. The third case puts 4500 bytes of other lines (300 times 15) in front and ends
  // the line with a bare line feed.
  ExpectConnectResults({
      {"greet", R"(write(b'Welcome\r\nSSH-2.0-Scr'); pause(); write(b'ipted\r\n'))", SFTP_OK},
      {"greet", R"(write(b'Hi\nSSH-2.0-Scripted\r'); pause(); write(b'\n'))", SFTP_OK},
      {"greet", R"(write(b'A long banner\r\n' * 300 + b'SSH-2.0-Scripted\n'))", SFTP_OK},
  });
}

// Only a line that begins with "SSH-" is the server's (RFC 4253 section 4.2).
TEST(Identification, ABannerMayMentionSsh) {
  // The first two mention SSH in the middle of a line and are skipped. The last does begin with
  // "SSH-", so it is taken as the server's line, and fails because it holds no version.
  ExpectConnectResults({
      {"greet", R"(write(b'Welcome to our SSH-server\r\nSSH-2.0-Scripted\r\n'))", SFTP_OK},
      {"greet", R"(write(b'Not SSH-1.5-Old\nSSH-2.0-Scripted\r\n'))", SFTP_OK},
      {"greet", R"(write(b'SSH-\r\n'))", SFTP_ERR_NOT_SSH},
  });
}

// RFC 4253 section 4.2: both sides send their lines at once, so a server may wait for ours.
TEST(Identification, OursGoesOutWithoutWaitingForTheServers) {
  constexpr char kWaits[] = "await_client_line(); usual()";
  ExpectConnectResults({{"greet", kWaits, SFTP_OK}});

  // The same through a proxy: our line must go out once the tunnel stands, with no byte from the
  // server to set it off.
  const Peer proxy("dante");
  ScriptedServer server({{"greet", kWaits}});
  Client client;
  Sftp_SetTimeout(client, 20);
  Sftp_SetProxyType(client, SFTP_PROXY_SOCKS5);
  Sftp_SetProxyHostname(client, proxy["host"].c_str());
  Sftp_SetProxyPort(client, proxy.Port());
  EXPECT_EQ(client.Connect(server), SFTP_OK);
}

TEST(Identification, AnEndlessBannerIsNotCollected) {
  // This is 64 MiB without a line break, so a client that keeps reading until a line ends would
  // store all of it.
  const ScriptedServer server({{"greet", "for _ in range(1024): write(b'x' * 65536); flush()"}});
  EXPECT_THAT(Client().Connect(server), testing::AnyOf(SFTP_ERR_NOT_SSH, SFTP_ERR_PROTOCOL));
}

TEST(Identification, OurLineEndsAtALineBreakInClientName) {
  for (const char* name : {"Mine\r\nInjected", "Mine\nInjected", "Mine\rInjected"}) {
    ScriptedServer server;
    Client client;
    Sftp_SetClientName(client, name);
    ASSERT_EQ(client.Connect(server), SFTP_OK);
    Sftp_Disconnect(client);
    // Each kind of line break, also a lone carriage return or line feed, ends the name, and the
    // usual CR LF follows. Anything sent after it would be read as the start of the first packet.
    EXPECT_THAT(server.RawBytes(), testing::StartsWith("SSH-2.0-Mine\r\n"));
    EXPECT_THAT(server.RawBytes(), Not(HasSubstr("Injected")));
  }
}

TEST(Identification, SomeServersGetFewerReadsInFlight) {
  const std::pair<std::string, uint32_t> kServers[] = {{"SSH-2.0-Serv-U_15.1", 32},
                                                       {"SSH-2.0-srtSSHServer_11", 32},
                                                       {"SSH-2.0-1.82_sshlib GlobalSCAPE", 32},
                                                       {"SSH-2.0-Not-Serv-U_15", 512}};
  // One client makes all four connections, so the last also shows that the limit of 32 goes back
  // to 512. Its identification contains "Serv-U" but does not begin with it, so looking for the
  // name anywhere in the line would be wrong.
  Client client;
  for (const auto& [identification, lookAhead] : kServers) {
    const ScriptedServer server({{"identification", identification}});
    ASSERT_EQ(client.Connect(server), SFTP_OK);
    EXPECT_EQ(client.Text(Sftp_GetRemoteIdentification), identification);
    EXPECT_EQ(client.Get(Sftp_GetMaxLookAhead), lookAhead) << identification;
    Sftp_Disconnect(client);
  }
}

TEST(Phases, AnImpostorHearsNoPassword) {
  constexpr char kAskForIt[] = "send(SERVICE_ACCEPT, 'ssh-userauth'); refuse()";
  // The scripts follow the key exchange step by step. Each goes on to the login, or claims that
  // the exchange is over, before the server has proved that it owns its host key and the new keys
  // are in use.
  const Values kScripts[] = {
      {{"offer", kAskForIt}},
      {{"offer", "refuse()"}},
      {{"offer", "send(USERAUTH_60, '', '', '', 1, 'Password: ', False)"}},
      {{"offer", "send(USERAUTH_SUCCESS)"}},
      {{"offer", "send(NEWKEYS)"}},
      {{"reply", kAskForIt}},
      {{"reply", "send(NEWKEYS); refuse()"}},
      {{"new_keys", kAskForIt}},
  };
  for (const Values& script : kScripts) {
    SCOPED_TRACE(testing::PrintToString(script));
    ScriptedServer server(script);
    Client client;
    EXPECT_EQ(client.Connect(server), SFTP_ERR_PROTOCOL);
    // The user must not be asked for anything either, as an answer could go to the wrong server.
    EXPECT_EQ(client.Count("LoginPrompt") + client.Count("CryptoInformation"), 0u);
    // How far the client gets depends on the step that was replaced, but these are the only
    // messages it may have sent. A SERVICE_REQUEST would already be too much.
    EXPECT_THAT(server.HeardInAll(),
                testing::AnyOf("KEXINIT", "KEXINIT KEX_INIT", "KEXINIT KEX_INIT NEWKEYS"));
    // A password that went out before encryption would stand in the raw bytes as plain text.
    EXPECT_THAT(server.RawBytes(), Not(HasSubstr("secret")));
  }
}

TEST(Phases, AMessageOutsideItsPhaseEndsTheConnection) {
  // Most of these would be fine at some other time. A USERAUTH_SUCCESS that answers the service
  // request, for one, would skip the login if it were taken.
  ExpectConnectResults({
      {"offer", "send(KEX_REPLY, '', '', '')", SFTP_ERR_PROTOCOL},
      {"offer", "send(CHANNEL_DATA, 0, string(string(pack(FXP_VERSION, 3))))", SFTP_ERR_PROTOCOL},
      {"reply", "rekey()", SFTP_ERR_PROTOCOL},
      {"new_keys", "send(KEX_REPLY, '', '', '')", SFTP_ERR_PROTOCOL},
      {"accept_service", "send(NEWKEYS)", SFTP_ERR_PROTOCOL},
      {"accept_service", "send(USERAUTH_SUCCESS)", SFTP_ERR_PROTOCOL},
      {"list_methods", "send(USERAUTH_60, '', '', '', 1, 'Password: ', False)", SFTP_ERR_PROTOCOL},
      {"authenticate", "send(OPEN_CONFIRMATION, 0, 7, 99999, 9999)", SFTP_ERR_PROTOCOL},
      {"authenticate", "send(CHANNEL_SUCCESS, 0)", SFTP_ERR_PROTOCOL},
      {"open_channel", "refuse()", SFTP_ERR_PROTOCOL},
      {"open_channel", "send(CHANNEL_DATA, 0, 'early')", SFTP_ERR_PROTOCOL},
      {"subsystem", "send(USERAUTH_SUCCESS)", SFTP_ERR_PROTOCOL},
      {"version", "send(OPEN_CONFIRMATION, 0, 8, 99999, 9999)", SFTP_ERR_PROTOCOL},
  });
}

// Each of these arrives in one piece with what follows it, and nothing comes later to wake us.
TEST(Phases, HarmlessMessagesAreDroppedAndNoneIsLeftWaiting) {
  // In the case with 33014 the server confirms and then disconnects at once with reason 14, which
  // must be noticed although more silence follows. In the last one the keys are exchanged again in
  // the middle of the login: the three dispatches take our KEXINIT, KEX_INIT and NEWKEYS, and only
  // then does the server accept.
  ExpectConnectResults({
      {"greet", "usual(); send(IGNORE, ''); send(DEBUG, False, 'hello', '')", SFTP_OK},
      {"reply", "send(UNIMPLEMENTED, 0); send(200); usual()", SFTP_OK},
      {"accept_service", "send(0); usual()", SFTP_OK},
      {"accept_service", "send(IGNORE, string(bytes(200000))); usual()", SFTP_OK},
      {"list_methods", "send(USERAUTH_BANNER, 'Welcome', ''); usual()", SFTP_OK},
      {"list_methods", "usual(); send(DISCONNECT, 14, '', ''); pause(2)", 33014},
      {"open_channel", "send(GLOBAL_REQUEST, 'news', False); usual()", SFTP_OK},
      {"authenticate", "rekey(); dispatch(); dispatch(); dispatch(); send(USERAUTH_SUCCESS)",
       SFTP_OK},
  });
}

// RFC 4254 sections 4 and 5.1, RFC 4253 section 11.4: refusals, and the sequence number of a
// message that we do not know.
TEST(Phases, MessagesThatAskForAnAnswerGetOne) {
  // The second request wants no reply and must get none. The server notes its own sequence number
  // just before it sends message 200, because UNIMPLEMENTED has to quote that number.
  ScriptedServer server({{"answer",
                          "send(GLOBAL_REQUEST, 'keepalive@openssh.com', True); "
                          "send(GLOBAL_REQUEST, 'hostkeys-00@openssh.com', False, 'key'); "
                          "send(CHANNEL_OPEN, 'x11', 5, 1000, 1000, '127.0.0.1', 6000); "
                          "heard.append(f'sent({outbound.sequence})'); send(200, 'what'); "
                          "usual()"}});
  Client client(server);
  EXPECT_EQ(Sftp_MakeDir(client, "a"), SFTP_OK);
  Sftp_Disconnect(client);
  const std::string heard = server.HeardInAll();
  const size_t at = heard.find("sent(");
  ASSERT_NE(at, std::string::npos) << heard;
  // Cuts the number out of the note: from "sent(12)" the first substr takes "sent(12" and the
  // second leaves "12".
  const std::string sequence = heard.substr(at, heard.find(')', at) - at).substr(5);
  // The answers must stand side by side and in this order, so a stray reply to the host key
  // message would break the match. In OPEN_FAILURE, 5 is the server's channel number and 1 means
  // prohibited.
  EXPECT_THAT(heard, HasSubstr("sent(" + sequence + ") REQUEST_FAILURE OPEN_FAILURE(5,1) " +
                               "UNIMPLEMENTED(" + sequence + ")"));
}

TEST(KeyExchange, ABadReplyIsRefused) {
  // Only a well-formed reply gets as far as the signature check; the others are protocol errors.
  // The KEXINIT in the last case ends after the names for the key exchange, which leaves no cipher
  // or MAC to agree on.
  ExpectConnectResults({
      {"reply", "send_reply(forged=True)", SFTP_ERR_BAD_SIGNATURE},
      {"reply", "send_reply(key_type='ssh-rsa')", SFTP_ERR_PROTOCOL},
      {"reply", "send(KEX_REPLY)", SFTP_ERR_PROTOCOL},
      {"offer", "send(KEXINIT, bytes(16), 'curve25519-sha256')", SFTP_ERR_NO_COMMON_ALGORITHM},
  });
}

// A value that gives the secret away or lies outside the group (RFC 4253 section 8, RFC 5656
// section 4, RFC 8731 section 3) is refused as such before the signature is looked at. The replies
// bear none, so a sound value ends in a bad signature.
TEST(KeyExchange, ABadPublicValueIsRefusedAsSuch) {
  constexpr uint32_t kBad = SFTP_ERR_BAD_DH_VALUE, kSound = SFTP_ERR_BAD_SIGNATURE;
  // These are values for curve25519. Its prime is 2^255 - 19, stored with the lowest byte first,
  // hence ED at the start and 7F at the end; as a coordinate it is the same as zero. A value must
  // be 32 bytes long, so one byte less or more is refused too.
  ExpectConnectResults({
      {"reply", "send_reply(public=bytes(32))", kBad},
      {"reply", "send_reply(public=b'\\1' + bytes(31))", kBad},  // Order 4: the secret is zero.
      {"reply", "send_reply(public=b'\\xed' + b'\\xff' * 30 + b'\\x7f')", kBad},  // p itself.
      {"reply", "send_reply(public=b'x' * 31)", kBad},
      {"reply", "send_reply(public=b'x' * 33)", kBad},
  });

  // The limits are tried from both sides: 1 and p - 1 are refused, 3 and p - 2 pass. 2**700 lies
  // in the range, but with the generator 2 its exponent is plain to see, and whoever knows that
  // can work out the secret. Taking 5 from the length of an mpint leaves that of the bare number:
  // for 1024 bits, 133 bytes are 4 of length, a zero for the sign and 128 of value.
  const std::initializer_list<Case> kFiniteField = {
      {"reply", "send_value(mpint(0))", kBad},
      {"reply", "send_value(mpint(1))", kBad},
      {"reply", "send_value(mpint(2**700))", kBad},
      {"reply", "send_value(mpint(prime() - 1))", kBad},
      {"reply", "send_value(mpint(prime()))", kBad},
      {"reply", "send_value(mpint(prime() + 2))", kBad},
      // Negative mpints, which without their sign would be 255 and p - 2.
      {"reply", "send_value(string(b'\\xff'))", kBad},
      {"reply", "send_value(string((prime() - 2).to_bytes(len(mpint(prime())) - 5, 'big')))", kBad},
      {"reply", "send_value(mpint(3))", kSound},
      {"reply", "send_value(mpint(prime() - 2))", kSound},
  };
  // prime() in the scripts follows the group that is set here, so the same cases test the limits
  // of each group.
  for (const char* group : {"diffie-hellman-group1-sha1", "diffie-hellman-group14-sha256",
                            "diffie-hellman-group16-sha512", "diffie-hellman-group18-sha512"}) {
    ExpectConnectResults(kFiniteField, {{"kex", group}});
  }

  // A group exchange checks the server's group as well, though not that p is prime.
  ExpectConnectResults(
      {
          {"reply", "send(KEX_REPLY, mpint(2**1023 - 1), mpint(2))", kBad},
          {"reply", "send(KEX_REPLY, mpint(2**8193 - 1), mpint(2))", kBad},
          {"reply", "send(KEX_REPLY, mpint(modp_prime(2048) + 1), mpint(2))", kBad},
          {"reply", "send(KEX_REPLY, string(modp_prime(2048).to_bytes(256, 'big')), mpint(2))",
           kBad},  // Negative.
          {"reply", "send(KEX_REPLY, mpint(modp_prime(2048)), string(b'\\xfe'))",
           kBad},  // Negative, and 254 without the sign.
          {"reply", "send(KEX_REPLY, mpint(modp_prime(2048)), mpint(1))", kBad},
          {"reply", "send(KEX_REPLY, mpint(modp_prime(2048)), mpint(modp_prime(2048) - 1))", kBad},
          {"reply", "send(GEX_REPLY, string(host_key_blob()), mpint(3), '')", kBad},
          {"reply", "send_group(modp_prime(2048)); send(KEX_REPLY, mpint(5), mpint(2))", kBad},
      },
      {{"kex", "diffie-hellman-group-exchange-sha256"}});
  // The same values once more, after a sound group that the server sends first.
  std::vector<Case> exchanged(kFiniteField);
  std::vector<std::string> scripts;
  for (const Case& item : exchanged) {
    scripts.push_back(std::string("send_group(modp_prime(2048)); ") + item.script);
  }
  // The pointers are taken only now that the vector has stopped growing. Growth moves the strings,
  // and a pointer taken earlier could be left dangling.
  for (size_t i = 0; i < scripts.size(); ++i) exchanged[i].script = scripts[i].c_str();
  ExpectConnectResults(exchanged, {{"kex", "diffie-hellman-group-exchange-sha256"}});

  // A point is a 4 followed by both coordinates, 65 bytes for nistp256. Its slice [1:33] is the
  // first coordinate alone, which with a 2 in front makes the compressed form: a real point
  // perhaps, but not a form we take. The second case is the point (0, 0), which lies on none of
  // these curves.
  for (const char* curve : {"ecdh-sha2-nistp256", "ecdh-sha2-nistp384", "ecdh-sha2-nistp521"}) {
    ExpectConnectResults(
        {
            {"reply", "send_value(string(curve_point(flip=1)))", kBad},  // Not on the curve.
            {"reply", "send_value(string(b'\\4' + bytes(len(curve_point()) - 1)))", kBad},
            {"reply", "send_value(string(b'\\0'))", kBad},  // The point at infinity.
            {"reply", "send_value(string(b'\\2' + curve_point()[1:len(curve_point()) // 2 + 1]))",
             kBad},  // Compressed.
            {"reply", "send_value(string(curve_point()[:-1]))", kBad},
            {"reply", "send_value('')", kBad},
            {"reply", "send_value(string(curve_point()))", kSound},
        },
        {{"kex", curve}});
  }
}

TEST(Packets, AMalformedOneEndsTheConnection) {
  // The lengths are false, so they must be checked before the client waits for the bytes or
  // reserves room for them. 0xFFFFFFFC becomes 0 in 32 bits once the 4 bytes of the length field
  // are added. Padding must be at least 4 bytes and fit in the packet, and an empty payload has no
  // message number.
  ExpectConnectResults({
      {"offer", "send(IGNORE, '', claimed_length=4)", SFTP_ERR_PROTOCOL},
      {"offer", "send(IGNORE, '', claimed_length=262148)", SFTP_ERR_PROTOCOL},
      {"accept_service", "send(IGNORE, '', claimed_length=0xFFFFFFFC)", SFTP_ERR_PROTOCOL},
      {"accept_service", "send(IGNORE, '', claimed_padding=3)", SFTP_ERR_PROTOCOL},
      {"accept_service", "send(IGNORE, '', claimed_padding=200)", SFTP_ERR_PROTOCOL},
      {"accept_service", "send_payload(b'')", SFTP_ERR_PROTOCOL},
  });
  // Zeros compress to almost nothing, so the packet with 300000 of them is small when it arrives,
  // and the limit has to hold for what comes out of the decompression. The last case puts bytes
  // that cannot be decompressed after a good message number.
  ExpectConnectResults(
      {{"accept_service", "send(IGNORE, string(bytes(200000))); usual()", SFTP_OK},
       {"accept_service", "send(IGNORE, string(bytes(300000))); usual()", SFTP_ERR_PROTOCOL},
       {"accept_service", R"(send_payload(outbound.compress(b'\6') + b'\xff' * 9))",
        SFTP_ERR_PROTOCOL}},
      {{"compression", "zlib"}});
}

TEST(Packets, CountsAndLengthsAreBoundedByWhatArrived) {
  // EXT_INFO claims two billion entries and holds one. That is harmless, as reading stops where
  // the data ends. A false length around SFTP or channel data is not, because everything after it
  // would be read at the wrong place.
  ExpectConnectResults({
      {"accept_service", "send(EXT_INFO, 0x7FFFFFFF, 'name', 'value'); usual()", SFTP_OK},
      {"version", "send_data(pack(0, FXP_VERSION))", SFTP_ERR_PROTOCOL},
      {"version", "send_data(pack(0xFFFFFFFF, FXP_VERSION))", SFTP_ERR_PROTOCOL},
      {"version", "send(CHANNEL_DATA, 0, 1000, b'short')", SFTP_ERR_PROTOCOL},
  });

  const ScriptedServer server(
      {{"methods", "keyboard-interactive"},
       {"authenticate", "send(USERAUTH_60, '', '', '', 0x7FFFFFFF, 'Only one: ', False)"}});
  Client client;
  client.Aim(server);
  Sftp_SetBlocking(client, 1);
  Sftp_SetPassword(client, "");
  Sftp_SetAuthentication(client, SFTP_AUTH_KEYBOARD_INTERACTIVE);
  EXPECT_EQ(Sftp_Connect(client), SFTP_ERR_PROTOCOL);
  // The first prompt is complete, but the message must be read to its end before anyone is asked
  // anything.
  EXPECT_EQ(client.Count("LoginPrompt"), 0u);
}

TEST(Packets, ABadSftpLengthEndsASessionThatIsUp) {
  // A length of 0 leaves no room even for the type byte, and 1 << 30 would have the client collect
  // a gigabyte.
  for (const char* script :
       {"send_data(pack(0, FXP_STATUS))", "send_data(pack(1 << 30, FXP_STATUS))"}) {
    const ScriptedServer server({{"answer", script}});
    Client client(server);
    EXPECT_NE(Sftp_MakeDir(client, "a"), SFTP_OK);
    // The running operation ends with the same code as the session, and Disconnected comes last.
    EXPECT_EQ(client.Trace(), "State(6) State(0) Connected(30011) Done(30011) Disconnected");
  }
}

TEST(ServerDisconnect, TheReasonBecomesTheCodeAndNeverSuccess) {
  // A reason is added to 33000, so 12 gives 33012. Some reasons, 16 and 19 among them, become
  // 33002 instead. In the last two cases the sum would be 65536 or 2^32, which is 0 in 16 or 32
  // bits and would pass for success.
  ExpectConnectResults({
      {"offer", "send(DISCONNECT, 12, '', '')", 33012},
      {"authenticate", "send(DISCONNECT, 20, '', '')", 33020},
      {"authenticate", "send(DISCONNECT, 16, '', '')", 33002},  // Not "Unable to load FIPS".
      {"authenticate", "send(DISCONNECT, 19, '', '')", 33002},
      {"authenticate", "send(DISCONNECT, 65536 - 33000, '', '')", 33002},
      {"authenticate", "send(DISCONNECT, 2**32 - 33000, '', '')", 33002},
  });
}

TEST(ServerDisconnect, EndsTheRunningOperation) {
  const ScriptedServer server({{"answer", "send(DISCONNECT, 11, '', ''); hang_up()"}});
  Client client(server);
  EXPECT_EQ(Sftp_MakeDir(client, "a"), 33011u);
  // Unlike a broken packet, a disconnect message brings no Connected event with an error; only the
  // operation reports the code.
  EXPECT_EQ(client.Trace(), "State(6) State(0) Done(33011) Disconnected");
  EXPECT_EQ(client.Last("Done").texts[0], "Disconnect: By application.");
}

TEST(Channel, IsOpenedWithAWindowFromBufferSize) {
  // The window is 16 times the buffer size: 16 * 200000 is 3200000. A size of 0 stands for 32768,
  // which gives 524288. The second number is the largest packet, the buffer size again but no more
  // than 128000.
  const std::pair<uint32_t, std::string> kSizes[] = {{0, "524288,32768"},
                                                     {200000, "3200000,128000"}};
  for (const auto& [bufferSize, announced] : kSizes) {
    ScriptedServer server;
    Client client;
    Sftp_SetBufferSize(client, bufferSize);
    ASSERT_EQ(client.Connect(server), SFTP_OK);
    Sftp_Disconnect(client);
    // The whole login is compared, so an extra message fails too. The 9 bytes at the end are the
    // first SFTP message: 4 of length, 1 of type and 4 of version.
    EXPECT_EQ(server.HeardInAll(),
              "KEXINIT KEX_INIT NEWKEYS SERVICE_REQUEST none password CHANNEL_OPEN(" + announced +
                  ") CHANNEL_REQUEST(subsystem,sftp) CHANNEL_DATA(9)");
  }
}

TEST(Channel, WithoutTheSubsystemTheServerProgramIsRun) {
  const Peer server("openssh", {{"subsystem", ""}});
  Client client(server);
  // Any operation would do here: it shows that SFTP really runs over the program started in place
  // of the subsystem.
  EXPECT_EQ(Sftp_RealPath(client, "/tmp/.."), SFTP_OK);
  EXPECT_EQ(client.Text(Sftp_GetListItem), "/");
}

TEST(Channel, RefusalsHaveTheirCodes) {
  ExpectConnectResults(
      {{"open_channel", "send(OPEN_FAILURE, 0, 1, '', '')", SFTP_ERR_CHANNEL_REFUSED}});
  // The command is tried only after the subsystem was refused. A command that starts and closes
  // its channel before it has sent a version counts the same as one that is refused.
  ExpectConnectResults({{"command", "send(CHANNEL_FAILURE, 0)", SFTP_ERR_NO_SUBSYSTEM},
                        {"command", "usual(); send(CHANNEL_CLOSE, 0)", SFTP_ERR_NO_SUBSYSTEM}},
                       {{"subsystem", "send(CHANNEL_FAILURE, 0)"}, {"version", "pass"}});
}

TEST(Channel, OutputKeepsWithinTheServersWindowAndPacketSize) {
  // The window is 7 and the largest packet 4, while our first message has 9 bytes. So 4 go out,
  // then the 3 that the window still allows, and the last 2 have to wait for the adjustment.
  ScriptedServer server({{"open_channel", "send(OPEN_CONFIRMATION, 0, OUR_CHANNEL, 7, 4)"},
                         {"subsystem",
                          "usual(); dispatch(); dispatch(); pause(); "
                          "heard.append('adjusted'); send(WINDOW_ADJUST, 0, 100)"}});
  const Client client(server);
  EXPECT_THAT(server.Heard(), EndsWith("CHANNEL_DATA(4) CHANNEL_DATA(3) adjusted CHANNEL_DATA(2)"));
}

TEST(Channel, ATalkativeErrorStreamDoesNotStallIt) {
  // Error output uses up the same window as data. These 2000000 bytes are more than the 524288
  // announced for a buffer size of 0, so room must be given back for output that nobody reads, or
  // the answer after it could not be sent.
  const ScriptedServer server({{"answer", "send_data(bytes(2000000), extended=True); usual()"}});
  Client client(server);
  Sftp_SetTimeout(client, 20);
  EXPECT_EQ(Sftp_MakeDir(client, "a"), SFTP_OK);
}

TEST(Channel, TheServersRequestsAreRefusedAndItsCloseIsAnswered) {
  // Only the second request wants a reply, so there is one CHANNEL_FAILURE and not two. The
  // server's close is answered with ours before we disconnect.
  ScriptedServer server({{"answer",
                          "send(CHANNEL_REQUEST, 0, 'quiet', False); "
                          "send(CHANNEL_REQUEST, 0, 'keepalive@openssh.com', True); "
                          "send(CHANNEL_EOF, 0); send(CHANNEL_CLOSE, 0)"}});
  Client client(server);
  EXPECT_EQ(Sftp_MakeDir(client, "a"), SFTP_ERR_DISCONNECTED);
  EXPECT_EQ(client.Trace(), "State(6) State(0) Done(30027) Disconnected");
  EXPECT_THAT(server.HeardInAll(),
              EndsWith(") CHANNEL_FAILURE CHANNEL_CLOSE DISCONNECT(11,Session closed ok)"));
}

TEST(Channel, TheVersionReplyMayComeInPieces) {
  // The first cut falls inside the 4 bytes of the length and the second inside the version number,
  // and the pauses make the pieces arrive one by one.
  const ScriptedServer server({{"version",
                                "reply = string(pack(FXP_VERSION, 3, 'one', '1'))\n"
                                "for piece in reply[:2], reply[2:7], reply[7:]:\n"
                                "  send_data(piece); pause()"}});
  Client client(server);
  EXPECT_EQ(Sftp_MakeDir(client, "a"), SFTP_OK);
  EXPECT_THAT(client.Text(Sftp_GetExtensions),
              testing::AllOf(testing::StartsWith("sftp 3"), HasSubstr("one")));
}

// The server takes nothing under the old keys once it has our NEWKEYS.
TEST(ReExchange, HoldsRequestsAndKeepAlivesUntilTheNewKeys) {
  ScriptedServer server({{"answer", "rekey(); usual()"},
                         {"reply", "session_id and pause(2.5); usual()"},
                         {"new_keys", "pause(); usual()"}});
  Client client(server);
  ASSERT_EQ(Sftp_MakeDir(client, "first"), SFTP_OK);
  Sftp_SetKeepAlives(client, 1);
  ASSERT_EQ(Sftp_MakeDir(client, "second"), SFTP_OK);
  // The 22 bytes are the request for "first": 4 of length, 1 of type, 4 of id, 4 + 5 for the name
  // and 4 of attribute flags. Nothing may stand between KEXINIT and NEWKEYS.
  EXPECT_THAT(server.Heard(), HasSubstr("CHANNEL_DATA(22) KEXINIT KEX_INIT NEWKEYS "));
  EXPECT_EQ(client.Count("HostFingerprint"), 1u);
  EXPECT_EQ(client.Count("CryptoInformation"), 0u);
}

TEST(ReExchange, TheHostKeyIsCheckedAgain) {
  const ScriptedServer server({{"answer", "rekey()"}});
  Client client(server);
  // Set after the connect, so the host key was accepted the first time and is refused only when
  // the keys are exchanged again.
  client.on.HostFingerprint = [](const char*, int* accept) { *accept = 0; };
  EXPECT_NE(Sftp_MakeDir(client, "a"), SFTP_OK);
  EXPECT_EQ(client.Trace(),
            "State(6) HostFingerprint State(0) Connected(30033) Done(30033) Disconnected");
}

// Strict key exchange, the countermeasure against prefix truncation. OpenSSH logs when it takes it,
// and its re-exchanges show that both sides count packets alike after every NEWKEYS.
TEST(StrictKeyExchange, OpenSshTakesIt) {
  // The ciphers use the packet count in different ways: chacha20-poly1305 as its nonce, aes128-ctr
  // in the separate MAC, while aes256-gcm keeps a counter of its own. The MAC set below matters to
  // aes128-ctr alone, as the other two authenticate by themselves.
  for (const char* cipher :
       {"chacha20-poly1305@openssh.com", "aes128-ctr", "aes256-gcm@openssh.com"}) {
    SCOPED_TRACE(cipher);
    // The low limit makes the server exchange keys again during the round trip, and the log level
    // brings out the line that is looked for at the end.
    Peer server("openssh", {{"config", "LogLevel DEBUG3\nRekeyLimit 64K"}});
    Client client;
    Sftp_SetEncryptionList(client, cipher);
    Sftp_SetHMacList(client, "hmac-sha2-256-etm@openssh.com");
    ASSERT_EQ(client.Connect(server), SFTP_OK);
    ExpectRoundTrip(client, server);
    // One comes from the connect, so a second proves that at least one re-exchange took place.
    EXPECT_GE(client.Count("HostFingerprint"), 2u);
    EXPECT_THAT(server.Log(), HasSubstr("will use strict KEX ordering"));
  }
}

// The last name is no method but the server's half of the offer. Strict rules hold only if both
// sides send theirs.
const Values kStrictServer{{"kex", "curve25519-sha256,kex-strict-s-v00@openssh.com"}};

TEST(StrictKeyExchange, NothingButTheExchangeMayComeBeforeTheFirstNewKeys) {
  const std::initializer_list<Case> kBefore = {
      {"greet", "usual(); send(IGNORE, '')", SFTP_ERR_PROTOCOL},
      {"greet", "usual(); send(DEBUG, False, 'hello', '')", SFTP_ERR_PROTOCOL},
      {"offer", "usual(); send(IGNORE, '')", SFTP_ERR_PROTOCOL},
      {"reply", "send(200); usual()", SFTP_ERR_PROTOCOL},
      {"new_keys", "send(GLOBAL_REQUEST, 'x', False); usual()", SFTP_ERR_PROTOCOL},
  };
  ExpectConnectResults(kBefore, kStrictServer);
  // Once the first NEWKEYS is through, stray messages are dropped again as without the strict
  // rules.
  ExpectConnectResults({{"accept_service", "send(IGNORE, ''); send(200); usual()", SFTP_OK}},
                       kStrictServer);

  // Without the server's name, the same is allowed.
  std::vector<Case> lenient(kBefore);
  for (Case& item : lenient) item.result = SFTP_OK;
  for (const Case& item : lenient) ExpectConnectResults({item});
}

// A re-exchange whose count went wrong would fail on its first MAC.
TEST(StrictKeyExchange, OnlyTheFirstKexInitOffersItAndEveryNewKeysRestartsTheCount) {
  ScriptedServer server(
      {{"kex", "curve25519-sha256,kex-strict-s-v00@openssh.com"}, {"answer", "rekey(); usual()"}});
  Client client;
  // The caller's list already has our marker, and at the front. It must still go out just once,
  // after the real methods, and not be chosen as one.
  Sftp_SetKeyExchangeList(client, "kex-strict-c-v00@openssh.com,curve25519-sha256");
  ASSERT_EQ(client.Connect(server), SFTP_OK);
  ASSERT_EQ(Sftp_MakeDir(client, "first"), SFTP_OK);
  ASSERT_EQ(Sftp_MakeDir(client, "second"), SFTP_OK);
  Sftp_Disconnect(client);
  server.HeardInAll();
  // One list for each KEXINIT we sent: the connect and one re-exchange for each of the two
  // requests. The marker stands only in the first.
  EXPECT_EQ(server.Call("heard")["kex_lists"],
            "curve25519-sha256,kex-strict-c-v00@openssh.com\ncurve25519-sha256\ncurve25519-sha256");
  // What is added or left out when sending must not alter the property, which still reads as the
  // caller set it.
  EXPECT_EQ(client.Text(Sftp_GetKeyExchangeList), "kex-strict-c-v00@openssh.com,curve25519-sha256");
}

}  // namespace
}  // namespace kestorin::test
