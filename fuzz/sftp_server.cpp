#include "fuzz/sftp_server.h"

#include <kestorin/sftp.h>
#include <sys/stat.h>

#include <random>

#include "Component/ssh/sftp_packet.h"
#include "sftp/attributes.h"

namespace kestorin::fuzz {
namespace {

constexpr size_t kLargestFile = 0x20000;
constexpr int kTreeDepth = 3;

char InitialOf(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name.empty() ? 'd' : name.front();
}

}  // namespace

std::string_view FileContent() {
  static const std::string content = [] {
    constexpr char kLetters[] = "abcdefghijkl\r\n\xC3\xA4";  // And the NUL.
    std::minstd_rand generator;
    std::string text(kLargestFile, 0);
    for (char& c : text) c = kLetters[generator() % sizeof kLetters];
    return text;
  }();
  return content;
}

void SftpServer::BeginOperation(uint32_t fileSize) {
  for (Request& request : requests_) request.late = true;
  fileSize_ = fileSize;
  records_ = {};
}

bool SftpServer::Listen() {
  const std::string data = transport_.TakeChannelData();
  input_.AppendCString(data);
  while (input_.Length() >= sizeof(uint32_t) + input_.PeekInt()) {
    fields_.Clear();
    fields_.AppendCString(input_.GetText());
    Request request{fields_.GetChar(), fields_.GetInt(), std::string(fields_.GetText())};
    if (request.type == SSH_FXP_READ || request.type == SSH_FXP_WRITE) {
      request.offset = fields_.GetInt64();
      request.length = fields_.GetInt();
      request.data = fields_.Text();
    }
    Check(!fields_.Malformed(), "requests are well-formed");
    requests_.push_back(std::move(request));
  }
  return !data.empty();
}

SftpServer::Request SftpServer::Take(size_t which) {
  const auto chosen = requests_.begin() + which % requests_.size();
  Request request = std::move(*chosen);
  requests_.erase(chosen);
  body_.Clear();
  return request;
}

void SftpServer::Answer(size_t which, uint32_t mostData) {
  if (requests_.empty()) return;
  const Request request = Take(which);
  Reply(request, PutTruth(request, mostData));
}

void SftpServer::Forge(size_t which, Bytes reply) {
  // The one type that has no id would leave the request unanswered.
  if (requests_.empty() || reply.empty() || reply.front() == SSH_FXP_VERSION) return;
  const Request request = Take(which);
  if (!request.late) {
    records_.lied = true;
    records_.forgedData |= reply.front() == SSH_FXP_DATA;
  }
  body_.Append(reply.subspan(1));
  Reply(request, reply.front());
}

void SftpServer::Reply(const Request& request, uint8_t type) {
  const bool acknowledges =
      type == SSH_FXP_STATUS && body_.Length() >= 4 && body_.PeekInt() == SFTP_STATUS_OK;
  if (request.type == SSH_FXP_WRITE && acknowledges && !request.late) {
    records_.written[request.offset] += request.data;
  }
  reply_.Clear();
  reply_.PutInt(sizeof type + sizeof request.id + body_.Length());
  reply_.PutChar(type);
  reply_.PutInt(request.id);
  reply_.Append(body_.View());
  transport_.SendChannelData(reply_.View());
}

// This and the other Put functions write the body of a reply and answer its type.
uint8_t SftpServer::PutTruth(const Request& request, uint32_t mostData) {
  const char initial = InitialOf(request.name);
  switch (request.type) {
    case SSH_FXP_STAT:
    case SSH_FXP_LSTAT:
      if (initial == 'n') return PutStatus(SFTP_STATUS_NO_SUCH_FILE);
      PutAttributes(initial == 'l' && request.type == SSH_FXP_STAT ? 'd' : initial);
      return SSH_FXP_ATTRS;
    case SSH_FXP_OPENDIR:
      unlisted_ = std::ranges::count(request.name, '/') < kTreeDepth ? ".fdl" : ".f";
      [[fallthrough]];
    case SSH_FXP_OPEN:
      body_.PutCString("handle");
      return SSH_FXP_HANDLE;
    case SSH_FXP_READ:
      return PutData(request, mostData);
    case SSH_FXP_READDIR:
      return PutEntries();
    case SSH_FXP_REALPATH:
      body_.PutInt(1);
      body_.PutCString(request.name);
      return SSH_FXP_NAME;
    case SSH_FXP_EXTENDED:
      body_.PutCString(request.name);
      return SSH_FXP_EXTENDED_REPLY;
    default:
      return PutStatus(SFTP_STATUS_OK);
  }
}

uint8_t SftpServer::PutStatus(uint32_t status) {
  body_.PutInt(status);
  return SSH_FXP_STATUS;
}

uint8_t SftpServer::PutData(const Request& request, uint32_t mostData) {
  if (request.offset >= fileSize_) return PutStatus(SFTP_STATUS_END_OF_FILE);
  const std::string_view file = FileContent().substr(0, fileSize_);
  const std::string_view data = file.substr(request.offset, std::min(request.length, mostData));
  if (!request.late && !data.empty()) {
    records_.deliveredEnd = std::max(records_.deliveredEnd, request.offset + data.size());
  }
  body_.PutCString(data);
  return SSH_FXP_DATA;
}

uint8_t SftpServer::PutEntries() {
  if (unlisted_.empty()) return PutStatus(SFTP_STATUS_END_OF_FILE);
  body_.PutInt(unlisted_.size());
  for (const char& name : unlisted_) {
    body_.PutCString({&name, 1});
    body_.PutCString("a long name");
    PutAttributes(name);
  }
  unlisted_.clear();
  return SSH_FXP_NAME;
}

void SftpServer::PutAttributes(char initial) {
  const uint32_t type = initial == 'd' ? S_IFDIR : initial == 'l' ? S_IFLNK : S_IFREG;
  PutAttrs(body_,
           {.flags = FileAttributes::kSize | FileAttributes::kPermissions | FileAttributes::kTimes,
            .size = fileSize_,
            .permissions = type | S_IRWXU,
            .times = {1'000'000'000, 1'500'000'000}});
}

}  // namespace kestorin::fuzz
