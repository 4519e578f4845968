// The component's life, its state and its last error.

#include "sftp/component.h"

#include <cstdlib>

namespace kestorin {
namespace {

// By ConnectionState.
constexpr const char* kStateTexts[] = {
    "Disconnected from server",    "Connecting to server",       "Sending authentication data",
    "Connected to server - idle",  "Receiving data from server", "Sending data to server",
    "Executing command on server", "Accessing raw remote file",  "Setting file date/time",
};

// Request ids need not be secret.
uint32_t FirstRequestId() {
  // rand() promises no more than 15 random bits, as on Windows, so an id is put together from two
  // draws. Draws of 1 and 2 give 0x00010002; the highest first id is 0x7FFF7FFF.
  const auto draw = [] { return static_cast<uint32_t>(std::rand()) & 0x7FFF; };
  const uint32_t high = draw();
  return (high << 16) + draw();
}

}  // namespace

CqelSFTPCom::CqelSFTPCom(const SftpEvents* events) : events_(events), requestId_(FirstRequestId()) {
  const LocalHost host = LookUpLocalHost();
  myHostname_ = CComBSTR2::FromAnsi(host.name);
  myIP_ = CComBSTR2::FromAnsi(host.address);
  settings_.clientName = CComBSTR2::FromAnsi(std::string("Kestorin ") + kVersion);
  ResetAlgorithmLists();
}

CqelSFTPCom* CqelSFTPCom::Create(const SftpEvents* events) {
  const std::shared_ptr<CqelSFTPCom> component(new CqelSFTPCom(events));
  // From here the component keeps itself alive; the local pointer alone would free it on return.
  component->self_ = component;
  return component.get();
}

void CqelSFTPCom::Destroy() {
  // Holds the component until Disconnect has returned, as self_ may have been its last owner.
  // Clearing events_ first keeps that Disconnect silent.
  const std::shared_ptr<CqelSFTPCom> lastOwner = std::move(self_);
  events_ = nullptr;
  Disconnect();
}

void CqelSFTPCom::SetState(ConnectionState state) {
  // The event carries the old state; its handler finds the new one through GetState. Setting the
  // same state again raises nothing.
  const uint32_t previous = state_.exchange(state);
  if (previous != state) Raise<&SftpEvents::StateChange>(previous);
}

CComBSTR2 CqelSFTPCom::GetStateText(const VARIANT& state) const {
  // Without a usable argument the present state is described. A negative number turns into a huge
  // unsigned one and so ends as "Unknown state" too.
  const uint32_t number = ConvertToInteger(state).value_or(GetState());
  return CComBSTR2(number < std::size(kStateTexts) ? kStateTexts[number] : "Unknown state");
}

CComBSTR2 CqelSFTPCom::GetErrorText(uint16_t code) { return CComBSTR2(LookupErrorText(code)); }

uint32_t CqelSFTPCom::SetError(uint32_t code) { return SetErrorText({code, DescribeError(code)}); }

uint32_t CqelSFTPCom::SetErrorText(const Outcome& outcome) {
  errorText_ = outcome.text;
  return lastError_ = outcome.code;
}

}  // namespace kestorin
