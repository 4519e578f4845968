// The properties that do more than store their value.

#include "sftp/component.h"

namespace kestorin {
namespace {

constexpr uint16_t kMaxCompression = 9;

// VariantCopyInd frees what the destination held, which must therefore be an initialised VARIANT,
// and it follows a reference to copy the value itself.
uint32_t CopyValue(VARIANT& destination, const VARIANT& source) {
  if (IsNullReference(source)) return SFTP_ERR_INVALID_ARGUMENT;
  return static_cast<uint32_t>(VariantCopyInd(&destination, const_cast<VARIANT*>(&source)));
}

}  // namespace

uint32_t CqelSFTPCom::SetHostname(const CComBSTR2& value) {
  if (state_ != STATE_DISCONNECTED) return SetError(SFTP_ERR_HOSTNAME_IN_USE);
  settings_.hostname = value;
  return SFTP_OK;
}

uint32_t CqelSFTPCom::SetPort(uint32_t value) {
  if (state_ != STATE_DISCONNECTED) return SetError(SFTP_ERR_PORT_IN_USE);
  port_ = value;
  return SFTP_OK;
}

uint32_t CqelSFTPCom::SetCompression(uint16_t value) {
  // The state is checked first, so a level out of range still gets the in-use error while a
  // connection exists or is being made.
  if (state_ != STATE_DISCONNECTED) return SetError(SFTP_ERR_COMPRESSION_IN_USE);
  if (value > kMaxCompression) return SetError(SFTP_ERR_COMPRESSION_LEVEL);
  settings_.compression = value;
  return SFTP_OK;
}

uint32_t CqelSFTPCom::SetBufferSize(uint32_t value) {
  if (value > kMaxWorkSize) return SFTP_ERR_OUT_OF_MEMORY;
  bufferSize_ = value;
  // bufferSize_ keeps a 0 as given, while the work size falls back to the default.
  settings_.workSize = value != 0 ? value : kDefaultWorkSize;
  return SFTP_OK;
}

void CqelSFTPCom::SetMaxTransferRate(int32_t value) {
  maxTransferRate_ = value;
  if (socket_) socket_->SetMaxTransferRate(value);
}

uint32_t CqelSFTPCom::GetPrivateKey(VARIANT& empty) {
  const SecretBytes& key = settings_.privateKey;
  if (key.empty()) {
    // Assigned without freeing an old value, so the caller must pass a VARIANT that owns nothing.
    empty = MissingVariant();
    return SFTP_OK;
  }
  if (keyIsText_) return CopyValue(empty, TextVariant(CComBSTR2::FromAnsi(AsText(key))));
  if (!MakeByteArray(key, empty)) return SetError(SFTP_ERR_NOT_ENOUGH_MEMORY);
  return SFTP_OK;
}

uint32_t CqelSFTPCom::SetPrivateKey(const VARIANT& value) {
  // A new block each time: the old one is wiped as it is freed.
  const auto store = [this](Bytes key) {
    settings_.privateKey = SecretBytes(key.begin(), key.end());
  };
  // These types clear the key but leave keyIsText_ as it was; GetPrivateKey reads it only for a
  // key that is not empty.
  if (value.vt == VT_EMPTY || value.vt == VT_ERROR || value.vt == VT_UNKNOWN) {
    store({});
  } else if (const std::optional<WideView> text = TextOf(value)) {
    // The converted text is a temporary that lives until the end of this statement; store copies
    // it before then.
    store(AsBytes(CComBSTR2(*text).ToAnsi()));
    keyIsText_ = true;
  } else if (const std::optional<Bytes> bytes = ByteArrayOf(value)) {
    store(*bytes);
    keyIsText_ = false;
  } else {
    // The key set before stays in place.
    return SetError(SFTP_ERR_KEY_TYPE);
  }
  return SFTP_OK;
}

uint32_t CqelSFTPCom::GetTag(VARIANT& initialised) { return CopyValue(initialised, tag_); }

uint32_t CqelSFTPCom::SetTag(const VARIANT& value) { return CopyValue(tag_, value); }

CComBSTR2 CqelSFTPCom::GetVersion() const {
  return CComBSTR2::FromAnsi(std::string(kVersion) + " (DLL)");
}

}  // namespace kestorin
