// The default algorithm lists, and the switch to an external FIPS-capable crypto library.

#include "Component/openssl/library.h"
#include "sftp/component.h"

namespace kestorin {
namespace {

// One row ties an encryption choice to the cipher names offered for it. In SSH the first name in
// the client's list that the server also supports wins, so the order within a list is the order of
// preference.
struct CipherPreset {
  uint32_t encryption;
  const char* list;
  bool replacedInFipsMode = false;  // By the full list of that mode.
};

constexpr CipherPreset kCipherPresets[] = {
    {SFTP_ENCRYPTION_DES, "3des-cbc"},
    {SFTP_ENCRYPTION_3DES, "3des-cbc"},
    {SFTP_ENCRYPTION_AES,
     "aes128-ctr,aes128-gcm@openssh.com,aes128-cbc,aes192-ctr,aes192-cbc,aes256-ctr,"
     "aes256-gcm@openssh.com,aes256-cbc,rijndael128-cbc,rijndael192-cbc,rijndael256-cbc,"
     "rijndael-cbc@lysator.liu.se"},
    {SFTP_ENCRYPTION_BLOWFISH, "blowfish-cbc", true},
    {SFTP_ENCRYPTION_AES128, "aes128-ctr,aes128-gcm@openssh.com,aes128-cbc,rijndael128-cbc"},
    {SFTP_ENCRYPTION_AES192, "aes192-ctr,aes192-cbc,rijndael192-cbc"},
    {SFTP_ENCRYPTION_AES256,
     "aes256-ctr,aes256-gcm@openssh.com,aes256-cbc,rijndael256-cbc,rijndael-cbc@lysator.liu.se"},
    {SFTP_ENCRYPTION_CAST128, "cast128-cbc", true},
    {SFTP_ENCRYPTION_AES_CBC,
     "aes128-cbc,aes192-cbc,aes256-cbc,rijndael128-cbc,rijndael192-cbc,rijndael256-cbc,"
     "rijndael-cbc@lysator.liu.se"},
    {SFTP_ENCRYPTION_AES_CTR, "aes128-ctr,aes192-ctr,aes256-ctr"},
    {SFTP_ENCRYPTION_CHACHA20, "chacha20-poly1305@openssh.com"},
};

// The comma at the end belongs here: DefaultCiphers appends kDesAliasName straight after it, and
// without the comma the last two names would run together.
constexpr std::string_view kCiphers =
    "aes128-ctr,aes128-gcm@openssh.com,aes128-cbc,chacha20-poly1305@openssh.com,aes192-ctr,"
    "aes192-cbc,aes256-ctr,aes256-gcm@openssh.com,aes256-cbc,3des-cbc,blowfish-cbc,"
    "rijndael128-cbc,rijndael192-cbc,rijndael256-cbc,rijndael-cbc@lysator.liu.se,des-cbc,";

// The same order as kCiphers, less chacha20, blowfish, des-cbc and the appended alias. Nothing is
// appended to this list, so it ends without a comma.
constexpr std::string_view kFipsCiphers =
    "aes128-ctr,aes128-gcm@openssh.com,aes128-cbc,aes192-ctr,aes192-cbc,aes256-ctr,"
    "aes256-gcm@openssh.com,aes256-cbc,3des-cbc,rijndael128-cbc,rijndael192-cbc,rijndael256-cbc,"
    "rijndael-cbc@lysator.liu.se";

// Opens the MAC list in both modes. ResetCipherAndMacLists adds more names outside FIPS mode, and
// that addition brings its own leading comma.
constexpr std::string_view kFipsMacs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,"
    "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-sha1-96";

// "ext-info-c" is no method: it invites the server's SSH_MSG_EXT_INFO (RFC 8308).
constexpr std::string_view kKeyExchanges =
    "ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,curve25519-sha256,"
    "curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group16-sha512,diffie-hellman-group14-sha256,diffie-hellman-group18-sha512,"
    "diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
    "ext-info-c";

constexpr std::string_view kHostKeys =
    "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,"
    "ecdsa-sha2-nistp256";

std::string DefaultCiphers(uint32_t encryption) {
  for (const CipherPreset& preset : kCipherPresets) {
    // A row marked replacedInFipsMode is passed over in that mode, so the search ends at the full
    // list below. SFTP_ENCRYPTION_BLOWFISH gives "blowfish-cbc" normally, but the whole of
    // kFipsCiphers under FIPS.
    if (preset.encryption == encryption && !(preset.replacedInFipsMode && FipsActive())) {
      return preset.list;
    }
  }
  return FipsActive() ? std::string(kFipsCiphers) : std::string(kCiphers).append(kDesAliasName);
}

}  // namespace

// The key exchange and host key lists are filled only here, from the constructor, so a later
// SetFIPS leaves the application's own choice of them in place.
void CqelSFTPCom::ResetAlgorithmLists() {
  ResetCipherAndMacLists();
  settings_.keyExchangeList = CComBSTR2::FromAnsi(kKeyExchanges);
  settings_.keySignatureList = CComBSTR2::FromAnsi(kHostKeys);
}

void CqelSFTPCom::ResetCipherAndMacLists() {
  // Setting the present choice again looks idle, but it rebuilds the cipher list for the mode that
  // FipsActive() now reports.
  SetEncryption(encryption_);
  settings_.hmacList =
      CComBSTR2::FromAnsi(std::string(kFipsMacs) + (FipsActive() ? "" : ",hmac-md5,none"));
}

void CqelSFTPCom::SetEncryption(uint32_t value) {
  settings_.encryptionList = CComBSTR2::FromAnsi(DefaultCiphers(value));
  encryption_ = value;
}

uint32_t CqelSFTPCom::SetFIPS(const CComBSTR2& path) {
  if (state_ != STATE_DISCONNECTED) return SetError(SFTP_ERR_FIPS_IN_USE);
  // Nothing of the component has changed yet if the switch fails: path and lists keep their old
  // values. The lists must come after the switch, since they ask FipsActive().
  if (const uint32_t failure = SwitchOpenSSL(path.ToAnsi().data())) return SetError(failure);
  fipsPath_ = path;
  ResetCipherAndMacLists();
  return SFTP_OK;
}

uint32_t CqelSFTPCom::SetFingerprintType(uint32_t value) {
  if (value == FINGERPRINT_MD5 && !fipsPath_.Empty() && FipsActive()) {
    return SetError(SFTP_ERR_FIPS_FINGERPRINT);
  }
  settings_.fingerprintType = value;
  return SFTP_OK;
}

}  // namespace kestorin
