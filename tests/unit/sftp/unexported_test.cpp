// The members of CqelSFTPCom that no exported function reaches, against a real server.
#include <gmock/gmock.h>

#include "sftp/component.h"
#include "tests/support/folder.h"
#include "tests/support/relay.h"

namespace kestorin::test {
namespace {

using testing::ElementsAre;

// An argument that lasts to the end of its statement.
class Text {
 public:
  explicit Text(const std::string& utf8) : text_(CComBSTR2::FromUTF8(utf8)) {}
  operator VARIANT() const { return TextVariant(text_); }

 private:
  CComBSTR2 text_;
};

// Sets the 32 bits first and changes the type afterwards, so a narrower type reads the low bytes
// of the same value.
VARIANT Tagged(VARTYPE type, int32_t bits) {
  VARIANT value = Int32Variant(bits);
  value.vt = type;
  return value;
}

// Also serves for arrays held directly, because the array pointer shares its storage with byref.
// The caller must keep the target alive.
VARIANT Pointing(VARTYPE type, void* target) {
  VARIANT value{};
  value.vt = type;
  value.byref = target;
  return value;
}

// A one-dimensional array over the caller's elements.
template <class Element, size_t kCount>
SAFEARRAY ArrayOf(Element (&elements)[kCount]) {
  // One dimension with a lower bound of 0. The descriptor borrows the elements, so it must not
  // outlive them.
  return {1, 0, sizeof(Element), 0, elements, {{kCount, 0}}};
}

// Every test starts with a component already connected to a server of its own. The server is
// declared before remote, which needs its root folder, and all members exist by the time the
// constructor logs in.
class Unexported : public testing::Test {
 protected:
  Unexported() {
    // The callback is static and would otherwise still hold what an earlier test captured.
    onStateChange = nullptr;
    component->SetLogin(CComBSTR2::FromUTF8(server["login"]));
    component->SetPassword(CComBSTR2::FromUTF8(server["password"]));
    // The tests look at results and files straight after a call, so a call has to last until its
    // work is done.
    component->SetBlocking(true);
    EXPECT_EQ(component->Connect(Text(server["host"]), Int32Variant(server.Port())), SFTP_OK);
  }
  ~Unexported() override { component->Destroy(); }

  // The event is a plain function pointer and can capture nothing, so a test reaches it through
  // this static member.
  static inline std::function<void()> onStateChange;
  static constexpr SftpEvents kEvents = [] {
    SftpEvents events{};
    events.StateChange = [](SftpHandle, uint32_t) {
      if (onStateChange) onStateChange();
      return 0;
    };
    return events;
  }();

  const VARIANT missing = MissingVariant();
  Peer server{"relay"};
  Folder remote{server["root"]};
  Scratch local;
  CqelSFTPCom* component = CqelSFTPCom::Create(&kEvents);
};

TEST_F(Unexported, ConnectTakesHostAndPortAndShowsEachFingerprintType) {
  // Works out the expected fingerprint with shell tools. The key is decoded from base64 and
  // filtered, the first word is kept, and sed puts in the colons: "9001" becomes ":90:01" and then
  // loses the first colon.
  const auto hexOfHostKey = [&](const std::string& filter) {
    return local.Shell("cut -d ' ' -f 2 " + server["host_key_file"] + " | base64 -d | " + filter +
                       R"( | cut -d ' ' -f 1 | tr -d '\n' | sed 's/../:&/g; s/://')");
  };
  const std::pair<uint32_t, std::string> fingerprints[] = {
      {1, "HEX " + hexOfHostKey("od -An -v -tx1 | tr -d ' '")},
      {2, "MD5 " + hexOfHostKey("md5sum")},
      {3, "SHA1 " + hexOfHostKey("sha1sum")},
      {4, "SHA256 " + hexOfHostKey("sha256sum")},
      {5, "SHA512 " + hexOfHostKey("sha512sum")},
      {7, ""},
  };
  for (const auto& [type, fingerprint] : fingerprints) {
    component->Disconnect();
    // A wrong port is set on purpose: the connection succeeds only if the port passed as text
    // replaces it. The host is left out and comes from the earlier connection.
    component->SetPort(1);
    ASSERT_EQ(component->SetFingerprintType(type), SFTP_OK);
    ASSERT_EQ(component->Connect(missing, Text(server["port"])), SFTP_OK);
    EXPECT_EQ(component->GetHostFingerprint().ToUTF8(), fingerprint);
  }
  EXPECT_EQ(component->GetPort(), server.Port());

  component->Disconnect();
  component->SetFingerprintType(0);
  // With both arguments missing, host and port are those of the last connection.
  ASSERT_EQ(component->Connect(missing, missing), SFTP_OK);
  EXPECT_TRUE(component->GetHostFingerprint().ToUTF8().starts_with("RAW "));
}

TEST_F(Unexported, PreserveFileTimeCopiesTheTrueTimes) {
  // The modification time is above 2,147,483,647, so a signed 32-bit value anywhere on the way
  // would spoil it. The commands use $f, which has to be set before them.
  const std::string setTimes = "touch -a -d @1719835200 $f; touch -m -d @2500000000 $f";
  const auto timesOf = [](const Folder& folder, const std::string& name) {
    return folder.Shell("stat --printf '%X %Y' " + name);
  };
  const auto modified = testing::EndsWith(" 2500000000");  // Reading may move the access time.
  local.Shell("mkdir up; f=up/file; echo text >$f; " + setTimes);
  component->SetPreserveFileTime(true);
  std::vector<uint32_t> states;
  onStateChange = [&] { states.push_back(component->GetState()); };

  EXPECT_EQ(component->PutFile(Text(local.Local("up/file")), Text("single")), SFTP_OK);
  EXPECT_THAT(timesOf(remote, "single"), modified);
  EXPECT_EQ(component->GetFile(Text(local.Local()), Text("single")), SFTP_OK);
  EXPECT_EQ(timesOf(local, "single"), timesOf(remote, "single"));
  // The upload gives the first three states and the download the other three; both end in 8 and 3.
  EXPECT_THAT(states, ElementsAre(5, 8, 3, 4, 8, 3));

  EXPECT_EQ(component->PutFiles(Text(local.Local("up")), Text("."), missing), SFTP_OK);
  EXPECT_THAT(timesOf(remote, "file"), modified);
  // Sets both times anew, so that the downloaded file can be compared with fixed numbers, the
  // access time included.
  remote.Shell("f=file; " + setTimes);
  EXPECT_EQ(component->GetFiles(Text(local.Local("down")), Text("."), missing), SFTP_OK);
  EXPECT_EQ(timesOf(local, "down/file"), "1719835200 2500000000");
  // The callback refers to the local vector, which is gone by the time the destructor shuts the
  // component down.
  onStateChange = nullptr;
}

TEST_F(Unexported, TimesThatCannotBeCopiedFailTheTransfer) {
  component->SetPreserveFileTime(true);
  relay::SetRules(server, "SETSTAT 1 status 3");
  EXPECT_EQ(component->PutFile(Text(local.Write("d/file", "text")), Text("file")), SFTP_ERR_SERVER);
  // Removes the local folder at the moment when the time is about to be set. The data has arrived
  // by then, so the failure concerns the file time and not the transfer.
  onStateChange = [&] {
    if (component->GetState() == STATE_SETTING_TIME) local.Shell("rm -r d");
  };
  EXPECT_EQ(component->GetFile(missing, missing), SFTP_ERR_FILE_TIME);
}

TEST_F(Unexported, MissingArgumentsComeFromTheProperties) {
  component->SetLocalPath(CComBSTR2::FromUTF8(local.Write("file", "0123")));
  component->SetRemotePath(CComBSTR2("old"));
  EXPECT_EQ(component->PutFile(missing, missing), SFTP_OK);
  // Offset 4 is just behind "0123", so the text is appended to the file that was uploaded a line
  // before. Rename then takes its old name from the remote path property.
  EXPECT_EQ(component->PutDataAtText(CComBSTR2::FromUTF8("ä"), missing, 4), SFTP_OK);
  EXPECT_EQ(component->Rename(CComBSTR2("new"), missing), SFTP_OK);
  EXPECT_TRUE(remote.Holds("new", Ansi("0123ä")));

  const CComBSTR2 name("new");
  BSTR text = name.Bstr();
  DATE date = 25'570;
  component->SetTimezone(SFTP_TIMEZONE_UTC);
  // The answer to STAT holds times but no owner, so an owner value that the caller leaves out
  // cannot be filled in from it.
  relay::SetRules(server,
                  "SETSTAT 1 status 0\nSTAT 1 " +
                      relay::Reply(relay::kAttrs, relay::Uint32(relay::kTimes) + relay::Uint32(1) +
                                                      relay::Uint32(222)));
  EXPECT_EQ(component->SetAttributesVariant(Pointing(VT_BSTR | VT_BYREF, &text), Int16Variant(-2),
                                            missing, Text("7"), missing, Int32Variant(1),
                                            Pointing(VT_DATE | VT_BYREF, &date)),
            SFTP_OK);
  // The flags 0000000b announce size, owner and group, and times, but no permissions, as that
  // argument was missing. The size -2 is widened to 64 bits with its sign, the owner goes out as 0
  // beside group 7, and the date 25,570, one day after 1 January 1970, becomes 86,400 seconds or
  // 00015180.
  EXPECT_THAT(relay::Requests(server),
              ElementsAre("STAT new",
                          "SETSTAT new 0000000bfffffffffffffffe00000000000000070000000100015180"));
  EXPECT_EQ(component->GetRemotePath().ToUTF8(), "old");
}

TEST_F(Unexported, AWalkWithoutANumberGoesFiveLevelsDeep) {
  // Six levels exist, so ending at the fifth shows that the walk stopped by itself. The last
  // argument below is the text "1" and not a number, and it does not limit the walk to one level.
  remote.MakeDir("1/2/3/4/5/6");
  EXPECT_EQ(component->GetFiles(Text(local.Local()), Text("."), Text("1")), SFTP_OK);
  EXPECT_EQ(local.List().back(), "1/2/3/4/5/");
}

// A file receives a number in its own width with the low byte first, while a request carries 32
// bits with the high byte first: the 16-bit -2 is "feff" in one and "fffffffe" in the other. Text
// is written bare to a file and with its length in a request. Refusals are five decimal digits,
// which cannot be mistaken for whole bytes in hexadecimal.
TEST_F(Unexported, VariantsAreEncodedForFilesAndForRequests) {
  const Text text("ä");
  const std::string ansi = relay::Hex(Ansi("ä"));
  int16_t shorts[] = {0x0102, -2};
  double doubles[] = {1};
  VARIANT variants[] = {Int16Variant(1), text};
  SAFEARRAY shortArray = ArrayOf(shorts), doubleArray = ArrayOf(doubles);
  SAFEARRAY variantArray = ArrayOf(variants), *reference = &shortArray;
  // Points at itself, so following references without a bound would never end. It must be refused.
  VARIANT circle = Pointing(VT_VARIANT | VT_BYREF, &circle);
  const std::string counted = relay::Hex(relay::String(Ansi("ä")));
  // The bytes in hexadecimal, or the refusal.
  const struct {
    VARIANT value;
    std::string inFile, inRequest;
  } cases[] = {
      {Tagged(VT_UI1, 0xFE), "fe", "000000fe"},
      {Int16Variant(-2), "feff", "fffffffe"},
      {Int32Variant(0x01020304), "04030201", "01020304"},
      {Tagged(VT_BOOL, VARIANT_TRUE), "ff", "ffffffff"},
      {text, ansi, counted},
      {Pointing(VT_I2 | VT_BYREF, shorts), "30047", "00000102"},
      {Pointing(VT_BSTR | VT_BYREF, &variants[1].bstrVal), ansi, counted},
      {Pointing(VT_VARIANT | VT_BYREF, variants), "0100", "00000001"},
      {Pointing(VT_ARRAY | VT_I2, &shortArray), "0201feff", "0201feff"},
      {Pointing(VT_ARRAY | VT_VARIANT, &variantArray), "30009", "00000001" + counted},
      {Pointing(VT_ARRAY | VT_R8, &doubleArray), "30009", "30047"},
      {Pointing(VT_ARRAY | VT_I2 | VT_BYREF, &reference), "30009", "30047"},
      {DateVariant(1), "30047", "30047"},
      {circle, "30047", "30047"},
  };
  ASSERT_EQ(component->RemoteOpen(CComBSTR2("file"), SFTP_OPEN_WRITE | SFTP_OPEN_CREATE), SFTP_OK);
  for (const auto& [value, inFile, inRequest] : cases) {
    SCOPED_TRACE(value.vt);
    // Emptied on each round, so that a short value does not leave bytes of the one before it and a
    // refused write leaves nothing to misread.
    remote.Write("file", "");
    uint32_t code = component->RemoteWriteVariant(value, 0);
    EXPECT_EQ(code ? std::to_string(code) : relay::Hex(remote.Read("file")), inFile);

    relay::SetRules(server, "EXTENDED 1 status 0");
    code = component->ExtendedCmdVariant(CComBSTR2("name"), value);
    const std::string prefix = "EXTENDED name ";
    // The requests are read only after success, and the name is cut off so that just the encoded
    // value is compared.
    EXPECT_EQ(code ? std::to_string(code) : relay::Requests(server).at(0).substr(prefix.size()),
              inRequest);
  }
}

}  // namespace
}  // namespace kestorin::test
