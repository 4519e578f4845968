// Raising the application's callbacks. Under a Hold the application may pump messages, to show a
// dialog say, without the connection's own notifications coming in between.

#include <cstring>

#include "sftp/component.h"

namespace kestorin {

using Hold = CqelWinSocket::Hold;

void CqelSFTPCom::FireConnected(const Outcome& outcome) {
  const Hold hold(socket_);
  Raise<&SftpEvents::Connected>(static_cast<uint16_t>(outcome.code), outcome.text.c_str());
}

// The socket is gone by now, so there is nothing to hold.
void CqelSFTPCom::FireDisconnected() { Raise<&SftpEvents::Disconnected>(); }

bool CqelSFTPCom::FireHostFingerprint(std::string_view fingerprint) {
  hostFingerprint_ = CComBSTR2::FromUTF8(fingerprint);
  const Hold hold(socket_);
  int accept = 1;
  Raise<&SftpEvents::HostFingerprint>(WideToAnsi(hostFingerprint_.View()).c_str(), &accept);
  return accept != 0;
}

bool CqelSFTPCom::FireCryptoInformation(const CryptoInformation& information) {
  const Hold hold(socket_);
  int accept = 1;
  Raise<&SftpEvents::CryptoInformation>(
      "SSH2", WideToAnsi(remoteIdentification_.View()).c_str(), information.serverToClient.c_str(),
      information.clientToServer.c_str(), information.keyAlgorithms.c_str(), &accept);
  return accept != 0;
}

void CqelSFTPCom::FireLoginPrompt(std::string_view prompt, CComBSTR2& answer) {
  if (!Wants<&SftpEvents::LoginPrompt>()) return;
  const Hold hold(socket_);
  // The callback gets a pointer that is not const, so it gets a copy.
  const std::string_view preset = answer.ToAnsi();
  SecretBytes copy(preset.begin(), preset.end());
  copy.push_back(0);
  char* text = reinterpret_cast<char*>(copy.data());
  Raise<&SftpEvents::LoginPrompt>(WideToAnsi(Utf8ToWide(prompt)).c_str(), &text);
  if (!events_) return;  // After Destroy the application's text may be gone.
  // What was shown may have lost characters that ANSI lacks: an answer left as shown stays the text
  // it was, so that a secret is not altered on its way.
  if (std::string_view(text ? text : "") != answer.ToAnsi()) answer = CComBSTR2(text);
}

// A callback that pumps messages causes the next Progress from within itself. That one is held, or
// a long transfer would overflow the stack.
void CqelSFTPCom::FireProgress(uint64_t position, uint64_t total) {
  meter_.Record(position);
  const bool nested = std::exchange(insideProgress_, true);
  const Hold hold(nested ? socket_ : nullptr);
  Raise<&SftpEvents::Progress>(position, total);
  insideProgress_ = nested;
}

void CqelSFTPCom::FireListItem(WideView text) {
  if (Wants<&SftpEvents::ListItem>()) Raise<&SftpEvents::ListItem>(WideToAnsi(text).c_str());
}

void CqelSFTPCom::FireListItems(const std::vector<SftpItemRecord>& records) {
  const Hold hold(socket_);
  Raise<&SftpEvents::ListItems>(static_cast<uint32_t>(records.size()),
                                reinterpret_cast<const uint8_t*>(records.data()));
}

void CqelSFTPCom::FireDone(const Outcome& outcome) {
  SetErrorText(outcome);
  Raise<&SftpEvents::Done>(static_cast<uint16_t>(outcome.code), outcome.text.c_str());
}

// False when the application skips the item. Both paths are shorter than SFTP_LOOP_PATH_SIZE.
bool CqelSFTPCom::FireLoopItem(std::string& localPath, std::string& remotePath, WalkItemType type) {
  if (!Wants<&SftpEvents::LoopItem>()) return true;
  localPath.resize(SFTP_LOOP_PATH_SIZE);
  remotePath.resize(SFTP_LOOP_PATH_SIZE);
  int skip = 0;
  Raise<&SftpEvents::LoopItem>(localPath.data(), remotePath.data(), uint32_t{type}, &skip);
  localPath.resize(std::strlen(localPath.c_str()));
  remotePath.resize(std::strlen(remotePath.c_str()));
  return skip == 0;
}

// Answers the code as the application left it.
uint32_t CqelSFTPCom::FireLoopError(const Outcome& failure) {
  int code = static_cast<int>(SetErrorText(failure));
  Raise<&SftpEvents::LoopError>("", "", 0u, &code, failure.text.c_str());
  return static_cast<uint32_t>(code);
}

}  // namespace kestorin
