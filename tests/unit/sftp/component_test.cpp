// The forms that the component's own operations take and give, where the exports only ever use one.
#include <gmock/gmock.h>

#include "sftp/component.h"
#include "tests/support/system.h"

namespace kestorin::test {
namespace {

class Component : public testing::Test {
 protected:
  ~Component() override { component->Destroy(); }

  // "none" for VT_ERROR, else "text:" or "bytes:" and the key's bytes.
  std::string Key() {
    OwnedVariant key;
    EXPECT_EQ(component->GetPrivateKey(key), SFTP_OK);
    if (key.vt == VT_ERROR) return "none";
    if (const auto text = TextOf(key)) return "text:" + std::string(CComBSTR2(*text).ToAnsi());
    if (const auto bytes = ByteArrayOf(key)) return "bytes:" + std::string(AsText(*bytes));
    return "vt " + std::to_string(key.vt);
  }

  CqelSFTPCom* component = CqelSFTPCom::Create(nullptr);
};

TEST_F(Component, APrivateKeyIsTakenAsTextOrBytesAndClearedByNothing) {
  const CComBSTR2 text = CComBSTR2::FromUTF8("pem é");
  BSTR textReference = text.Bstr();
  BSTR nullText = nullptr;
  uint8_t bytes[] = {'k', 'e', 'y'};
  SAFEARRAY array = {1, 0, 1, 0, bytes, {{sizeof bytes, 0}}};
  SAFEARRAY* arrayReference = &array;
  const auto tagged = [](VARTYPE type, void* pointer) {
    VARIANT value{};
    value.vt = type;
    value.byref = pointer;
    return value;
  };
  // Each row follows the one above it: a form that clears needs a key to clear.
  const struct {
    VARIANT value;
    std::string key;
  } cases[] = {
      {TextVariant(text), "text:" + Ansi("pem é")},
      {tagged(VT_EMPTY, nullptr), "none"},
      {tagged(VT_ARRAY | VT_UI1, &array), "bytes:key"},
      {MissingVariant(), "none"},
      {tagged(VT_BSTR | VT_BYREF, &textReference), "text:" + Ansi("pem é")},
      {tagged(VT_UNKNOWN, nullptr), "none"},
      {tagged(VT_ARRAY | VT_UI1 | VT_BYREF, &arrayReference), "bytes:key"},
      {tagged(VT_BSTR | VT_BYREF, &nullText), "none"},
      {tagged(VT_ARRAY | VT_UI1, &array), "bytes:key"},
      {tagged(VT_ARRAY | VT_UI1, nullptr), "none"},
  };
  for (const auto& [value, key] : cases) {
    EXPECT_EQ(component->SetPrivateKey(value), SFTP_OK) << value.vt;
    EXPECT_EQ(Key(), key) << value.vt;
  }

  component->SetPrivateKey(tagged(VT_ARRAY | VT_UI1, &array));
  for (const VARIANT refused :
       {Int32Variant(5), DateVariant(1), tagged(VT_BSTR | VT_BYREF, nullptr)}) {
    EXPECT_EQ(component->SetPrivateKey(refused), SFTP_ERR_KEY_TYPE) << refused.vt;
    EXPECT_EQ(Key(), "bytes:key");
    EXPECT_EQ(component->GetLastError(), SFTP_ERR_KEY_TYPE);
    EXPECT_EQ(component->LastErrorText(), "Private key type could not be determined.");
  }
}

TEST_F(Component, AStateTextIsFoundByAnyNumberOrElseByTheState) {
  const CComBSTR2 four("4"), other("x");
  const std::pair<VARIANT, std::string> cases[] = {
      {Int32Variant(3), "Connected to server - idle"},
      {Int16Variant(8), "Setting file date/time"},
      {TextVariant(four), "Receiving data from server"},
      {Int32Variant(9), "Unknown state"},
      {Int32Variant(-1), "Unknown state"},
      {TextVariant(other), "Disconnected from server"},
      {MissingVariant(), "Disconnected from server"},
  };
  for (const auto& [state, text] : cases) {
    EXPECT_EQ(component->GetStateText(state).ToUTF8(), text) << state.vt;
  }
}

TEST_F(Component, TheRestOfTheInterfaceKeepsItsPlace) {
  EXPECT_EQ(component->SetContinueFlag(true), SFTP_ERR_FAIL);
  EXPECT_EQ(component->ReservedA(), SFTP_OK);
  EXPECT_EQ(component->ReservedB(), SFTP_OK);
  EXPECT_EQ(component->GetLastError(), SFTP_OK);

  // Without an external crypto library every fingerprint type is taken, MD5 too.
  EXPECT_EQ(component->GetFingerprintType(), FINGERPRINT_SHA1);
  for (const uint32_t type : {uint32_t{FINGERPRINT_MD5}, 77u}) {
    EXPECT_EQ(component->SetFingerprintType(type), SFTP_OK);
    EXPECT_EQ(component->GetFingerprintType(), type);
  }

  component->SetListItem(CComBSTR2("line"));
  EXPECT_EQ(component->GetListItem().ToUTF8(), "line");
  component->SetListItem(CComBSTR2());
  EXPECT_EQ(component->GetListItem().ToUTF8(), "");
  component->SetMyHostname(CComBSTR2("here"));
  component->SetMyIP(CComBSTR2("192.0.2.1"));
  EXPECT_EQ(component->GetMyHostname().ToUTF8(), "here");
  EXPECT_EQ(component->GetMyIP().ToUTF8(), "192.0.2.1");
  component->SetPreserveFileTime(true);
  EXPECT_TRUE(component->GetPreserveFileTime());
}

}  // namespace
}  // namespace kestorin::test
