// An SFTP server that answers whichever request it is told to: truthfully, or with the fuzzer's own
// reply under the right id. It keeps the records by which a reported success can be checked.
//
// A name that begins with "d" is a directory, with "l" a link to one, and with "n" nothing.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "fuzz/ssh_server.h"

namespace kestorin::fuzz {

// Every file, here and at the client, is a beginning of these bytes.
std::string_view FileContent();

class SftpServer {
 public:
  // Of the current operation.
  struct Records {
    bool lied = false;
    bool forgedData = false;
    uint64_t deliveredEnd = 0;
    std::map<uint64_t, std::string> written = {};  // The WRITEs that were acknowledged.
  };

  explicit SftpServer(SshServer& transport) : transport_(transport) {}

  // Requests that are still open stay so, and their replies will come late.
  void BeginOperation(uint32_t fileSize);
  const Records& Recorded() const { return records_; }

  // Takes in new requests; false when no byte has come.
  bool Listen();
  size_t OpenRequests() const { return requests_.size(); }

  // Both do nothing when no request is open. The reply begins with its type.
  void Answer(size_t which, uint32_t mostData = UINT32_MAX);
  void Forge(size_t which, Bytes reply);

 private:
  struct Request {
    uint8_t type;
    uint32_t id;
    std::string name;  // The path or the handle.
    uint64_t offset = 0;
    uint32_t length = 0;
    std::string data = {};
    bool late = false;
  };

  Request Take(size_t which);
  uint8_t PutTruth(const Request& request, uint32_t mostData);
  uint8_t PutStatus(uint32_t status);
  uint8_t PutData(const Request& request, uint32_t mostData);
  uint8_t PutEntries();
  void PutAttributes(char initial);
  void Reply(const Request& request, uint8_t type);

  SshServer& transport_;
  Buffer input_, fields_, body_, reply_;
  std::deque<Request> requests_;
  uint32_t fileSize_ = 0;
  std::string unlisted_;  // What the open directory has yet to list, a letter for each name.
  Records records_;
};

}  // namespace kestorin::fuzz
