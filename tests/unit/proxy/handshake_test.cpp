// What each handshake sends and concludes, however the proxy's replies are cut into reads.
#include <gtest/gtest.h>

#include <functional>

#include "Component/openssl/library.h"
#include "Component/proxy/http_connect.h"
#include "Component/proxy/http_reply.h"
#include "Component/proxy/ntlm.h"
#include "Component/proxy/socks.h"
#include "tests/fips/stand_in.h"

namespace kestorin {
namespace {

using namespace std::string_literals;
using enum ProxyHandshake::Status;
using Maker = std::function<std::unique_ptr<ProxyHandshake>()>;

struct Conversation {
  const char* name;
  std::string replies;
  ProxyHandshake::Status status;
  std::string requests;
};

// Begins like the end of a reply, and must reach the SSH layer whole.
const std::string kFromServer = "\r\n\r\nSSH-2.0-x\r\n\0\0\0\x0C"s;

void CheckPieces(const Maker& make, const Conversation& expected,
                 const std::vector<std::string_view>& pieces) {
  const std::unique_ptr<ProxyHandshake> handshake = make();
  Buffer input, output;
  ProxyHandshake::Status status = handshake->Start(output);
  for (std::string_view piece : pieces) {
    input.AppendCString(piece);
    if (status == kPending) status = handshake->Advance(input, output);
  }
  ASSERT_EQ(status, expected.status);
  ASSERT_EQ(output.Text(), expected.requests);
  if (status == kEstablished) {
    ASSERT_EQ(input.Text(), kFromServer);
  }
}

// Byte by byte, whole, and cut in two at every place (of a long one, at every place near its end).
void Check(const Maker& make, const std::vector<Conversation>& conversations) {
  for (const Conversation& expected : conversations) {
    SCOPED_TRACE(expected.name);
    const std::string text =
        expected.replies + (expected.status == kEstablished ? kFromServer : "");
    const std::string_view stream = text;
    std::vector<std::string_view> bytes;
    for (const char& byte : stream) bytes.emplace_back(&byte, 1);
    ASSERT_NO_FATAL_FAILURE(CheckPieces(make, expected, bytes));
    for (size_t cut = stream.size() - std::min<size_t>(stream.size(), 1000); cut <= stream.size();
         ++cut) {
      ASSERT_NO_FATAL_FAILURE(
          CheckPieces(make, expected, {stream.substr(0, cut), stream.substr(cut)}))
          << "cut at " << cut;
    }
  }
}

std::string FirstRequest(const std::unique_ptr<ProxyHandshake>& handshake) {
  Buffer output;
  handshake->Start(output);
  return std::string(output.Text());
}

TEST(Socks, Version4) {
  const std::string request = "\4\1\x9C\x40\xC0\0\2\1u\0"s;
  Check(
      [] {
        return MakeSocks4Handshake({.bytes = {192, 0, 2, 1}}, 40000, "u");
      },
      {{"granted", "\0\x5Aportip"s, kEstablished, request},
       {"cut short", "\0\x5Aporti"s, kPending, request},
       {"rejected", "\0\x5B"s, kRefused, request},
       {"reply of version 4", "\4\x5Aportip"s, kRefused, request}});
  EXPECT_EQ(FirstRequest(MakeSocks4aHandshake("h", 22, "")), "\4\1\0\x16\0\0\0\1\0h\0"s);
}

// Only the methods that it can carry out: no login, and user and password once they are set.
TEST(Socks, Version5) {
  const std::string greeting = "\5\2\0\2"s;
  const std::string login = "\1\1u\2pw";
  const std::string connect = "\5\1\0\3\1h\x9C\x40"s;
  const std::string open = "\5\0"s, accepted = "\5\2\1\0"s, granted = "\5\0\0"s;
  Check([] { return MakeSocks5Handshake("h", 40000, "u", "pw"); },
        {{"IPv4", open + granted + "\1" + std::string(6, 'x'), kEstablished, greeting + connect},
         {"IPv6", open + granted + "\4" + std::string(18, 'x'), kEstablished, greeting + connect},
         {"login, name", accepted + granted + "\3\xFF" + std::string(257, 'x'), kEstablished,
          greeting + login + connect},
         {"login status of version 5", "\5\2\5\0"s + granted + "\1" + std::string(6, 'x'),
          kEstablished, greeting + login + connect},
         {"login status of version 4", "\5\2\4\0"s, kRefused, greeting + login},
         {"method of version 4", "\4\0"s, kRefused, greeting},
         {"method of version 1", "\1\0"s, kRefused, greeting},
         {"reply of version 4", open + "\4\0\0\1"s + std::string(6, 'x'), kRefused,
          greeting + connect},
         {"reply of version 1", open + "\1\0\0\1"s + std::string(6, 'x'), kRefused,
          greeting + connect},
         {"unknown address type", open + granted + "\2" + std::string(6, 'x'), kRefused,
          greeting + connect},
         {"no method", "\5\xFF", kNoCommonLogin, greeting},
         {"GSS-API", "\5\1", kNoCommonLogin, greeting},
         {"wrong password", "\5\2\1\1", kRefused, greeting + login},
         {"not allowed", open + "\5\2", kRefused, greeting + connect}});
  Check(
      [] { return MakeSocks5Handshake("h", 40000, "", ""); },
      {{"no login", open + granted + "\1" + std::string(6, 'x'), kEstablished, "\5\1\0"s + connect},
       {"login not offered", "\5\2", kNoCommonLogin, "\5\1\0"s}});
  EXPECT_EQ(FirstRequest(MakeSocks5Handshake("h", 22, "", "pw")), "\5\2\0\2"s);
}

TEST(Socks, TextsThatDoNotFitAreNeverCut) {
  const std::string fits(255, 'x'), tooLong(256, 'x');
  EXPECT_TRUE(MakeSocks5Handshake(fits, 22, fits, fits));
  EXPECT_FALSE(MakeSocks5Handshake(tooLong, 22, "", ""));
  EXPECT_FALSE(MakeSocks5Handshake("h", 22, tooLong, ""));
  EXPECT_FALSE(MakeSocks5Handshake("h", 22, "", tooLong));
  EXPECT_EQ(FirstRequest(MakeSocks4aHandshake("h", 22, std::string(1013, 'x'))).size(), 1024u);
  EXPECT_FALSE(MakeSocks4aHandshake("h", 22, std::string(1014, 'x')));
  EXPECT_FALSE(MakeSocks4aHandshake("h", 22, "u\0elsewhere"s));
  EXPECT_FALSE(MakeSocks4aHandshake("h\0more"s, 22, "u"));
}

const std::string kConnect = "CONNECT h:40000 HTTP/1.0\r\nHost: h\r\n";
const std::string kOk = "HTTP/1.0 200 OK\r\n\r\n";

TEST(HttpConnect, Replies) {
  const std::string request = kConnect + "\r\n";
  std::string longest = "HTTP/1.1 200 OK\r\n";
  longest.resize(HttpReplyReader::kMaxHeadSize - 4, 'x');
  Check(
      [] { return MakeHttpBasicHandshake("h", 40000, {}, {}); },
      {{"bare", kOk, kEstablished, request},
       {"headers", "HTTP/1.1 200 OK\r\nVia: a\r\nContent-Length: 5\r\n\r\n", kEstablished, request},
       {"line feeds", "HTTP/1.1 200\nVia: a\n\n", kEstablished, request},
       {"longest", longest + "\r\n\r\n", kEstablished, request},
       {"too long", longest + "x\r\n\r\n", kRefused, request},
       {"unfinished", "HTTP/1.1 200 OK\r\nVia: a\r\n", kPending, request},
       {"refusal, unfinished", "HTTP/1.0 407 ", kRefused, request},
       {"no reason", "HTTP/1.1 200\r\n\r\n", kEstablished, request},
       {"no status", "HTTP/1.0 20\r\n", kRefused, request},
       {"four digits", "HTTP/1.1 2000\r\n\r\n", kRefused, request},
       {"digits and more", "HTTP/1.1 200OK\r\n\r\n", kRefused, request},
       {"another protocol", "\5\xFF", kRefused, request},
       {"interim replies", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 X\r\nVia: a\r\n\r\n" + kOk,
        kEstablished, request},
       {"interim counts to the head", "HTTP/1.1 100 Continue\r\n\r\n" + longest + "\r\n\r\n",
        kRefused, request},
       {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", kRefused, request}});
}

TEST(HttpConnect, BasicCredentialsStayOnOneLine) {
  const CComBSTR2 password(std::string(60, 'f').c_str());
  std::string encoded = "dXM6";
  for (int i = 0; i < 20; ++i) encoded += "ZmZm";
  EXPECT_EQ(FirstRequest(MakeHttpBasicHandshake("h", 40000, CComBSTR2("us"), password)),
            kConnect + "Proxy-Authorization: Basic " + encoded + "\r\n\r\n");
}

TEST(HttpConnect, HostStaysInItsField) {
  for (const char* host : {"::1", "[::1]"}) {
    EXPECT_EQ(FirstRequest(MakeHttpBasicHandshake(host, 22, {}, {})),
              "CONNECT [::1]:22 HTTP/1.0\r\nHost: [::1]\r\n\r\n");
  }
  for (const std::string& host : {"a\rb"s, "a\nb"s, "a b"s, "a\tb"s, "a\0b"s}) {
    EXPECT_FALSE(MakeHttpBasicHandshake(host, 22, {}, {}));
    EXPECT_FALSE(MakeHttpNtlmHandshake(host, 22, {}, {}, {}));
    EXPECT_FALSE(MakeHttpSspiHandshake(host, 22));
  }
}

TEST(HttpConnect, Ntlm) {
  const CComBSTR2 login("d\\u"), password("pw"), workstation("w");
  const auto header = [](const SecretBytes& message) {
    return "Proxy-Authorization: NTLM " + std::string(AsText(message)) + "\r\n";
  };
  const std::string keepAlive = "Proxy-Connection: Keep-Alive\r\n";
  const std::string first = kConnect + header(NtlmCreateType1()) + keepAlive + "\r\n";
  const std::string second =
      kConnect + keepAlive +
      header(NtlmCreateType3(*NtlmIdentity::FromLogin(login, password, workstation), {}).value()) +
      "\r\n";
  const std::string both = first + second;

  const std::string denial = "HTTP/1.1  407 Who\r\nProxy-Authenticate: Basic realm=\"NTLM\"\r\n";
  const std::string challenge =
      denial + "PROXY-authenticate:  NTLM " + std::string(43, 'A') + "=\r\n";
  const std::string round = challenge + "Content-Length: 0\r\n\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  // Past the length of a head, the framing of a body could never end.
  constexpr size_t kMax = HttpReplyReader::kMaxHeadSize;
  std::string endlessChunks;
  for (size_t framing = 0; framing <= kMax; framing += 5) endlessChunks += "1\r\nx\r\n";
  Check(
      [&] { return MakeHttpNtlmHandshake("h", 40000, login, password, workstation); },
      {{"not needed", kOk, kEstablished, first},
       {"no body", round + kOk, kEstablished, both},
       {"body like a reply", challenge + "Content-Length: 12 \r\n\r\nHTTP/1.0 403" + kOk,
        kEstablished, both},
       {"no blank", challenge + "content-length:12\r\n\r\nHTTP/1.0 403" + kOk, kEstablished, both},
       {"no length", challenge + "\r\n<p>HTTP 407</p>" + kOk, kEstablished, both},
       {"no length, longest", challenge + "\r\n" + std::string(kMax, 'x') + kOk, kEstablished,
        both},
       {"no length, too long", challenge + "\r\n" + std::string(kMax + 1, 'x') + kOk, kRefused,
        both},
       {"interim", "HTTP/1.1 100 Continue\r\n\r\n" + round + "HTTP/1.1 100 X\r\n\r\n" + kOk,
        kEstablished, both},
       {"chunked",
        challenge + chunked + "5\r\nHTTP/\r\na;x=\"y\"\r\n/1.0 200\r\n\r\n0\r\n" +
            "X: HTTP/1.0 200\r\n\r\n" + kOk,
        kEstablished, both},
       // The last coding decides, and a coding overrides any length (RFC 9112 sections 6.1, 6.3).
       {"chunked last",
        challenge + "Content-Length: 3\r\nTransfer-Encoding: x, Chunked\r\n\r\n5\r\nHTTP/\r\n" +
            "0\r\n\r\n" + kOk,
        kEstablished, both},
       {"other coding", challenge + "Transfer-Encoding: chunked, x\r\n\r\n0\r\n\r\n" + kOk,
        kEstablished, both},
       {"other coding, with a length",
        challenge + "Content-Length: 2\r\nTransfer-Encoding: gzip\r\n\r\n" + kOk, kEstablished,
        both},
       {"chunk without its end", challenge + chunked + "3\r\nabcd\r\n", kRefused, both},
       {"chunk size not hex", challenge + chunked + "g\r\n", kRefused, both},
       {"chunk size and more", challenge + chunked + "5x\r\nHTTP/\r\n0\r\n\r\n" + kOk, kRefused,
        both},
       {"chunk size and a word", challenge + chunked + "5 x\r\nHTTP/\r\n0\r\n\r\n" + kOk, kRefused,
        both},
       {"chunk size too big", challenge + chunked + "100000000\r\n", kRefused, both},
       {"chunks too many", challenge + chunked + endlessChunks, kRefused, both},
       {"negative length", challenge + "Content-Length: -1\r\n\r\n", kRefused, first},
       {"huge length", challenge + "Content-Length: 4294967296\r\n\r\n", kRefused, first},
       {"no NTLM", denial + "\r\n", kRefused, first},
       {"short challenge", denial + "Proxy-Authenticate: NTLM AAAA\r\n\r\n", kRefused, first},
       {"wrong password", round + denial + "Proxy-Authenticate: NTLM\r\n\r\n", kRefused, both},
       {"forbidden", round + "HTTP/1.1 403 ", kRefused, both},
       {"never content", round + round + round + round, kRefused, both + second + second}});

  EXPECT_EQ(FirstRequest(MakeHttpNtlmHandshake("h", 40000, {}, {}, workstation)),
            kConnect + keepAlive + "\r\n");

  // FIPS mode allows neither DES nor MD4, which the responses take: the proxy wants what we lack.
  ASSERT_EQ(BindOpenSSL(test::StandIn("accepting").c_str()), 0u);
  Check([&] { return MakeHttpNtlmHandshake("h", 40000, login, password, workstation); },
        {{"not needed", kOk, kEstablished, first},
         {"challenge", round + kOk, kNoCommonLogin, first},
         {"no NTLM", denial + "\r\n", kNoCommonLogin, first}});
  BindOpenSSL(nullptr);
  EXPECT_FALSE(MakeHttpNtlmHandshake("h", 22, CComBSTR2(std::string(32768, 'u').c_str()), {}, {}));
}

}  // namespace
}  // namespace kestorin
