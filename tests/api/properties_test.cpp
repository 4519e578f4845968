// Properties, and what the functions refuse without a connection.
#include <gmock/gmock.h>

#include "tests/support/client.h"
#include "tests/support/folder.h"

namespace kestorin::test {
namespace {

// The parameter types are deduced from the function pointer, and Arguments{} makes a zero of each:
// null for a pointer, 0 for a number. A function fits only if it takes the handle first and
// returns uint32_t.
template <class... Arguments>
uint32_t CallWithZeroes(SftpHandle handle, uint32_t (*function)(SftpHandle, Arguments...)) {
  return function(handle, Arguments{}...);
}

template <class... Functions>
std::vector<uint32_t> CallEachWithZeroes(SftpHandle handle, Functions... functions) {
  // A braced list is evaluated from left to right, so the calls run in the order of the list and
  // each result stands at its function's place. As arguments of an ordinary call they could run in
  // any order.
  return {CallWithZeroes(handle, functions)...};
}

// A function that is added here also raises the 116 in RefuseANullHandle. The order matters with a
// live handle, because all the calls then act on the same client, one after another.
std::vector<uint32_t> CallEverythingWithZeroes(SftpHandle handle) {
  return CallEachWithZeroes(
      handle, Sftp_SetHostname, Sftp_GetHostname, Sftp_SetPort, Sftp_GetPort, Sftp_SetUseIPv6,
      Sftp_GetUseIPv6, Sftp_SetLogin, Sftp_GetLogin, Sftp_SetPassword, Sftp_GetPassword,
      Sftp_SetAuthentication, Sftp_GetAuthentication, Sftp_LoadPrivateKey, Sftp_SetPrivateKey,
      Sftp_GetPrivateKey, Sftp_SetClientName, Sftp_GetClientName, Sftp_SetTimeout, Sftp_GetTimeout,
      Sftp_SetKeepAlives, Sftp_GetKeepAlives, Sftp_SetProxyType, Sftp_GetProxyType,
      Sftp_SetProxyHostname, Sftp_GetProxyHostname, Sftp_SetProxyPort, Sftp_GetProxyPort,
      Sftp_SetProxyLogin, Sftp_GetProxyLogin, Sftp_SetProxyPassword, Sftp_GetProxyPassword,
      Sftp_SetEncryption, Sftp_GetEncryption, Sftp_SetEncryptionList, Sftp_GetEncryptionList,
      Sftp_SetHMacList, Sftp_GetHMacList, Sftp_SetKeyExchangeList, Sftp_GetKeyExchangeList,
      Sftp_SetKeySignatureList, Sftp_GetKeySignatureList, Sftp_SetCompression, Sftp_GetCompression,
      Sftp_SetFIPS, Sftp_GetFIPS, Sftp_SetBlocking, Sftp_GetBlocking, Sftp_SetResume,
      Sftp_GetResume, Sftp_SetTransferMode, Sftp_GetTransferMode, Sftp_SetBufferSize,
      Sftp_GetBufferSize, Sftp_SetMaxLookAhead, Sftp_GetMaxLookAhead, Sftp_SetMaxTransferRate,
      Sftp_GetMaxTransferRate, Sftp_SetTimezone, Sftp_GetTimezone, Sftp_SetLocalPath,
      Sftp_GetLocalPath, Sftp_SetRemotePath, Sftp_GetRemotePath, Sftp_SetTag, Sftp_GetTag,
      Sftp_GetState, Sftp_GetStateText, Sftp_GetLastError, Sftp_GetErrorText,
      Sftp_GetServerErrorCode, Sftp_GetServerErrorText, Sftp_GetListItem,
      Sftp_GetRemoteIdentification, Sftp_GetExtensions, Sftp_GetTransferTime, Sftp_GetTransferRate,
      Sftp_GetMyHostname, Sftp_GetMyIP, Sftp_GetVersion, Sftp_Connect, Sftp_Disconnect, Sftp_Abort,
      Sftp_GetFile, Sftp_PutFile, Sftp_AppendFile, Sftp_GetFileAt, Sftp_PutFileAt, Sftp_GetData,
      Sftp_GetDataAt, Sftp_GetDataToBuffer, Sftp_GetDataToBufferAt, Sftp_PutData, Sftp_PutDataLen,
      Sftp_AppendData, Sftp_AppendDataLen, Sftp_PutDataAt, Sftp_PutDataLenAt, Sftp_MakeDir,
      Sftp_RemoveDir, Sftp_DeleteFile, Sftp_Rename, Sftp_RealPath, Sftp_ListNames, Sftp_ListDir,
      Sftp_ListAttributes, Sftp_GetAttributes, Sftp_SetAttributes, Sftp_ExtendedCmd, Sftp_GetFiles,
      Sftp_PutFiles, Sftp_DeleteFiles, Sftp_LoopFiles, Sftp_RemoteOpen, Sftp_RemoteRead,
      Sftp_RemoteWrite, Sftp_RemoteClose);
}

TEST(Functions, RefuseANullHandle) {
  // The whole vectors are compared, so this checks the number of functions as well as each result.
  EXPECT_EQ(CallEverythingWithZeroes(nullptr), std::vector(116, SFTP_ERR_NULL_HANDLE));
  // Kept out of the list, where it would end a live handle under the calls that follow it. There
  // is no result to compare: the test passes if the call returns.
  Sftp_Destroy(nullptr);
}

TEST(Functions, SurviveNullArguments) {
  Client client;
  // The results may differ from function to function. What is ruled out is a crash, and a null
  // argument that is reported as a null handle.
  EXPECT_THAT(CallEverythingWithZeroes(client),
              testing::Not(testing::Contains(SFTP_ERR_NULL_HANDLE)));
  // Sftp_Connect and Sftp_Disconnect are among the calls, and still no event may be fired.
  EXPECT_EQ(client.Trace(), "");
}

TEST(Functions, MethodsNeedAConnection) {
  Client client;
  uint8_t data[1] = {};
  uint32_t size = sizeof data;
  // Unlike the zeroes above, these arguments are filled in, so that the missing connection is what
  // gets reported and not a bad argument.
  const std::vector<uint32_t> results = {Sftp_GetFile(client, "./a", "b"),
                                         Sftp_PutFile(client, "./a", "b"),
                                         Sftp_AppendFile(client, "./a", "b"),
                                         Sftp_GetFileAt(client, "./a", "b", 1, 1),
                                         Sftp_PutFileAt(client, "./a", "b", 1),
                                         Sftp_GetData(client, "b"),
                                         Sftp_GetDataAt(client, "b", 1, 1),
                                         Sftp_GetDataToBuffer(client, "b", data, &size),
                                         Sftp_GetDataToBufferAt(client, "b", 1, data, &size),
                                         Sftp_PutData(client, "a", "b"),
                                         Sftp_PutDataLen(client, data, 1, "b"),
                                         Sftp_AppendData(client, "a", "b"),
                                         Sftp_AppendDataLen(client, data, 1, "b"),
                                         Sftp_PutDataAt(client, "a", "b", 1),
                                         Sftp_PutDataLenAt(client, data, 1, "b", 1),
                                         Sftp_MakeDir(client, "b"),
                                         Sftp_RemoveDir(client, "b"),
                                         Sftp_DeleteFile(client, "b"),
                                         Sftp_Rename(client, "a", "b"),
                                         Sftp_RealPath(client, "b"),
                                         Sftp_ListNames(client, "b"),
                                         Sftp_ListDir(client, "b"),
                                         Sftp_ListAttributes(client, "b"),
                                         Sftp_GetAttributes(client, "b", 1),
                                         Sftp_SetAttributes(client, "b", 1, 1, 1, 1, 1, 1),
                                         Sftp_ExtendedCmd(client, "a", data, 1),
                                         Sftp_GetFiles(client, "./a", "b", 0),
                                         Sftp_PutFiles(client, "./a", "b", 0),
                                         Sftp_DeleteFiles(client, "b", 0),
                                         Sftp_LoopFiles(client, "b", 0),
                                         Sftp_RemoteOpen(client, "b", SFTP_OPEN_READ)};
  EXPECT_THAT(results, testing::Each(SFTP_ERR_NOT_CONNECTED));
  // The two calls that fill a buffer got &size with 1 in it. A refused call must not write a
  // length there, not even 0.
  EXPECT_EQ(size, sizeof data);
  EXPECT_EQ(client.Trace(), "");
}

// The types are those of the login functions, so a pair fits only with the same signature. With
// ansi set, the setter takes ANSI text, while the getter still answers in UTF-8.
struct TextProperty {
  decltype(&Sftp_SetLogin) set;
  decltype(&Sftp_GetLogin) get;
  bool ansi = false;
};

constexpr TextProperty kTextProperties[] = {
    {Sftp_SetHostname, Sftp_GetHostname},
    {Sftp_SetLogin, Sftp_GetLogin},
    {Sftp_SetPassword, Sftp_GetPassword},
    {Sftp_SetClientName, Sftp_GetClientName},
    {Sftp_SetProxyHostname, Sftp_GetProxyHostname, true},
    {Sftp_SetProxyLogin, Sftp_GetProxyLogin, true},
    {Sftp_SetProxyPassword, Sftp_GetProxyPassword},
    {Sftp_SetEncryptionList, Sftp_GetEncryptionList},
    {Sftp_SetHMacList, Sftp_GetHMacList},
    {Sftp_SetKeyExchangeList, Sftp_GetKeyExchangeList},
    {Sftp_SetKeySignatureList, Sftp_GetKeySignatureList},
    {Sftp_SetLocalPath, Sftp_GetLocalPath},
    {Sftp_SetRemotePath, Sftp_GetRemotePath},
};

TEST(Properties, TextsReadBackAsUtf8AndIndependently) {
  // The number at the end is the property's index, found from its address: the login, at index 1,
  // gets "é日😀1". So the argument must be a reference into kTextProperties, as the subtraction
  // means nothing for a copy. The characters take two, three and four bytes in UTF-8; the ANSI
  // text keeps to two that Windows-1252 has as well.
  const auto textOf = [&](const auto& property) {
    return (property.ansi ? "é€" : "é日😀") + std::to_string(&property - kTextProperties);
  };
  Client client;
  // All are set before the first is read. Read back one by one, two properties that share their
  // storage would go unnoticed.
  for (const auto& property : kTextProperties) {
    const std::string text = property.ansi ? Ansi(textOf(property)) : textOf(property);
    EXPECT_EQ(property.set(client, text.c_str()), SFTP_OK);
  }
  for (const auto& property : kTextProperties)
    EXPECT_EQ(client.Text(property.get), textOf(property));
}

// A password with a bad byte would be sent with U+FFFD in its place, and a path would name another
// file, so the setters that take UTF-8 refuse such text and keep what they had.
TEST(Properties, TextThatIsNotUtf8IsRefusedAndChangesNothing) {
  std::vector<TextProperty> properties(std::begin(kTextProperties), std::end(kTextProperties));
  // Sftp_SetFIPS is held to the same rule but is not given a good text below, so the loop only
  // tries the refusals on it and compares with the value it had at the start.
  properties.push_back({Sftp_SetFIPS, Sftp_GetFIPS});
  Client client;
  // ANSI is UTF-8 on Linux, where the ANSI setters are held to it; Windows ANSI takes every byte.
  for (const auto& [set, get, ansi] : properties) {
    if (set != Sftp_SetFIPS) {
      // The literal is UTF-8, which an ANSI setter on Windows would take for other characters, so
      // those setters get plain ASCII.
      EXPECT_EQ(set(client, ansi ? "proxy" : "café"), SFTP_OK);
    }
    const std::string before = client.Text(get);
    if (ansi && kWindows) {
      // In Windows-1252 the byte E9 is a whole character, é, and the getter returns it as the two
      // bytes of its UTF-8 form.
      EXPECT_EQ(set(client, "caf\xE9"), SFTP_OK);
      EXPECT_EQ(client.Text(get), "caf\u00E9");
      continue;
    }
    // Three ways to be wrong: a lead byte with nothing after it, the surrogate U+D800 written in
    // three bytes, and an overlong form that a careless decoder would read as a slash.
    for (const char* bad : {"caf\xE9", "\xED\xA0\x80", "x\xC0\xAF"}) {
      EXPECT_EQ(set(client, bad), SFTP_ERR_INVALID_ARGUMENT);
      EXPECT_EQ(client.Text(get), before);
    }
  }
  // The refusal shows in the return value alone. It neither becomes the client's last error nor
  // fires an event.
  EXPECT_EQ(client.Get(Sftp_GetLastError), SFTP_OK);
  EXPECT_EQ(client.Trace(), "");
}

// Each property gets a number of its own, 70001 to 70009, so mixed-up storage shows. All are above
// 65535: kept in 16 bits, 70001 would come back as 4465. The setters take them without a range
// check, even where they name no known choice.
TEST(Properties, NumbersReadBackIndependently) {
  const struct {
    decltype(&Sftp_SetPort) set;
    decltype(&Sftp_GetPort) get;
  } kProperties[] = {
      {Sftp_SetPort, Sftp_GetPort},
      {Sftp_SetAuthentication, Sftp_GetAuthentication},
      {Sftp_SetProxyType, Sftp_GetProxyType},
      {Sftp_SetProxyPort, Sftp_GetProxyPort},
      {Sftp_SetEncryption, Sftp_GetEncryption},
      {Sftp_SetTransferMode, Sftp_GetTransferMode},
      {Sftp_SetBufferSize, Sftp_GetBufferSize},
      {Sftp_SetMaxLookAhead, Sftp_GetMaxLookAhead},
      {Sftp_SetTimezone, Sftp_GetTimezone},
  };
  Client client;
  uint32_t value = 70000;
  for (const auto& property : kProperties) EXPECT_EQ(property.set(client, ++value), SFTP_OK);
  Sftp_SetTimeout(client, -1);
  Sftp_SetKeepAlives(client, -2);
  Sftp_SetMaxTransferRate(client, -3);
  // Flags are stored as 0 or 1. The low 16 bits of this value are zero, so a flag made by cutting
  // it down to a smaller type would read back as 0; a test for non-zero gives 1.
  Sftp_SetUseIPv6(client, 0x10000);
  Sftp_SetResume(client, -1);

  // The count starts again, so the getters must be walked in the same order as the setters were.
  value = 70000;
  for (const auto& property : kProperties) EXPECT_EQ(client.Get(property.get), ++value);
  EXPECT_EQ(client.Get(Sftp_GetTimeout), -1);
  EXPECT_EQ(client.Get(Sftp_GetKeepAlives), -2);
  EXPECT_EQ(client.Get(Sftp_GetMaxTransferRate), -3);
  EXPECT_EQ(client.Get(Sftp_GetUseIPv6), 1);
  EXPECT_EQ(client.Get(Sftp_GetResume), 1);
  // Nothing here has set this flag, so it shows that its neighbours have not spilled into it.
  EXPECT_EQ(client.Get(Sftp_GetBlocking), 0);
}

TEST(Properties, TheDefaultAlgorithmListsStayAsCallersKnowThem) {
  Client client;
  // The lists are compared as whole strings, so a change of order fails just as a missing name
  // does.
  EXPECT_EQ(client.Text(Sftp_GetEncryptionList),
            "aes128-ctr,aes128-gcm@openssh.com,aes128-cbc,chacha20-poly1305@openssh.com,aes192-ctr,"
            "aes192-cbc,aes256-ctr,aes256-gcm@openssh.com,aes256-cbc,3des-cbc,blowfish-cbc,"
            "rijndael128-cbc,rijndael192-cbc,rijndael256-cbc,rijndael-cbc@lysator.liu.se,des-cbc,"
            "user@example.com");
  EXPECT_EQ(client.Text(Sftp_GetHMacList),
            "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,"
            "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-sha1-96,hmac-md5,none");
  EXPECT_EQ(client.Text(Sftp_GetKeyExchangeList),
            "ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,curve25519-sha256,"
            "curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
            "diffie-hellman-group16-sha512,diffie-hellman-group14-sha256,"
            "diffie-hellman-group18-sha512,diffie-hellman-group-exchange-sha1,"
            "diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,ext-info-c");
  EXPECT_EQ(client.Text(Sftp_GetKeySignatureList),
            "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,"
            "ecdsa-sha2-nistp256");
}

TEST(Properties, MyHostnameAndAddressAreTheSystems) {
  const Client client;
  const Scratch folder;
  // The output of the command ends in a line break, which the property does not have.
  EXPECT_EQ(client.Text(Sftp_GetMyHostname) + '\n', folder.Shell("uname -n"));
  const std::string address = client.Text(Sftp_GetMyIP);
  const std::string known = folder.Shell("getent ahostsv4 $(uname -n) | cut -d' ' -f1");
  // A machine whose name does not resolve has no address to give, and then both must be empty.
  EXPECT_EQ(address.empty(), known.empty());
  if (!address.empty()) {
    EXPECT_THAT(known, testing::HasSubstr(address + '\n'));
  }
}

TEST(Properties, APresetReplacesTheCipherList) {
  Client client;
  // The last two rows read the default list while the client is still untouched, because the loop
  // below overwrites it. A number without a preset, such as 12, gives the same list as
  // SFTP_ENCRYPTION_ANY.
  const std::pair<uint32_t, std::string> kPresets[] = {
      {SFTP_ENCRYPTION_3DES, "3des-cbc"},
      {SFTP_ENCRYPTION_BLOWFISH, "blowfish-cbc"},
      {SFTP_ENCRYPTION_AES128, "aes128-ctr,aes128-gcm@openssh.com,aes128-cbc,rijndael128-cbc"},
      {SFTP_ENCRYPTION_AES192, "aes192-ctr,aes192-cbc,rijndael192-cbc"},
      {SFTP_ENCRYPTION_CAST128, "cast128-cbc"},
      {SFTP_ENCRYPTION_AES_CTR, "aes128-ctr,aes192-ctr,aes256-ctr"},
      {SFTP_ENCRYPTION_CHACHA20, "chacha20-poly1305@openssh.com"},
      {SFTP_ENCRYPTION_ANY, client.Text(Sftp_GetEncryptionList)},
      {12, client.Text(Sftp_GetEncryptionList)},
  };
  for (const auto& [preset, list] : kPresets) {
    // Without this the row for 12 would pass even if the setter did nothing, since the row before
    // it leaves the same list.
    Sftp_SetEncryptionList(client, "custom");
    Sftp_SetEncryption(client, preset);
    EXPECT_EQ(client.Text(Sftp_GetEncryptionList), list);
  }
}

}  // namespace
}  // namespace kestorin::test
