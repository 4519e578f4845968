// SFTP replies under every kind of operation. Each step begins with a letter:
//
//   O job          let the last operation finish and start another
//   A which count  answer requests truthfully      P which size  answer a READ only in part
//   F which reply  forge a reply, its type first   D bytes       put on the channel as they are
//   I              the application will interfere  C             close the connection
//   S size         the most that one read takes
//
// After a small letter the client does not get to run, so that the next step's bytes come with it.

#include <cctype>

#include "fuzz/sftp_job.h"
#include "fuzz/wire.h"

namespace kestorin::fuzz {
namespace {

class Session {
 public:
  explicit Session(const Scratch& scratch) : scratch_(scratch) {
    Sftp_SetEncryptionList(client_.Handle(), AllCiphers().c_str());
    client_.Connect();
    transport_.Identify("SSH-2.0-fuzzer");
    transport_.ExchangeKeys({});
    transport_.LetIn();
    Check(client_.State() == SFTP_STATE_CONNECTED, "the session comes up");
  }

  // False when the connection is of no use to another script.
  bool Play(Script script) {
    while (!script.Ended() && client_.State() != SFTP_STATE_DISCONNECTED) {
      Step step = script.Next();
      const uint8_t letter = step.Byte();
      Play(std::toupper(letter), step);
      if (!std::islower(letter)) Settle();
    }
    FinishJob();
    client_.CancelInterference();
    wire::LimitReads(0);
    while (server_.OpenRequests() > 0) server_.Answer(0);
    Settle();
    if (!garbled_ && !rawFileOpen_ && client_.State() == SFTP_STATE_CONNECTED) return true;
    client_.ExpectCleanEnd();
    return false;
  }

 private:
  void Play(int letter, Step& step) {
    switch (letter) {
      case 'O':
        return StartJob(step);
      case 'A':
        for (int which = step.Byte(), more = step.Byte(); more >= 0; --more) server_.Answer(which);
        return;
      case 'P': {
        const uint8_t which = step.Byte();
        return server_.Answer(which, step.Byte());
      }
      case 'F': {
        const uint8_t which = step.Byte();
        return server_.Forge(which, step.Rest());
      }
      case 'D':
        garbled_ = true;
        return transport_.SendChannelData(step.Rest());
      case 'I':
        return client_.PlanInterference(step);
      case 'C':
        return wire::Close();
      case 'S':
        return wire::LimitReads(step.Byte() * kReadUnit);
    }
  }

  void Settle() {
    do {
      client_.Settle();
    } while (server_.Listen());
  }

  void StartJob(Step& step) {
    FinishJob();
    if (client_.State() != SFTP_STATE_CONNECTED) return;
    job_.emplace(step, scratch_, rawFileOpen_).Start(client_, server_);
  }

  void FinishJob() {
    for (Settle(); client_.Busy() && server_.OpenRequests() > 0; Settle()) {
      while (server_.OpenRequests() > 0) server_.Answer(0);
    }
    if (client_.Busy()) {
      Check(garbled_, "an operation ends once all its requests are answered");
      client_.ExpectCleanEnd();
    }
    if (!job_) return;
    if (!garbled_) job_->CheckResult(client_, server_.Recorded());
    rawFileOpen_ = job_->LeavesRawFileOpen(client_);
    job_.reset();
  }

  static constexpr size_t kReadUnit = 16;

  const Scratch& scratch_;
  std::optional<Job> job_;  // Before the client, which writes into it.
  Client client_;
  SshServer transport_;
  SftpServer server_{transport_};
  bool garbled_ = false;  // The client may be waiting for the rest of a reply.
  bool rawFileOpen_ = false;
};

}  // namespace
}  // namespace kestorin::fuzz

using namespace kestorin::fuzz;

// A key exchange costs more than most scripts, so a connection serves until one of them spoils it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch;
  static std::optional<Session> session;
  if (!session) session.emplace(scratch);
  if (!session->Play(Script(data, size))) session.reset();
  scratch.CheckUntouched();
  return 0;
}
