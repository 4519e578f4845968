/*
 * Turns a numeric result code into a text for people to read. A constant table is searched first,
 * a code without a row is looked up among the messages of Windows, and a fixed sentence stands in
 * when the system has none either, so the full description is never empty. The table lookup can
 * also be called alone, and then answers null for a code that it lacks. No state is kept between
 * calls, and no call has to come before another.
 */
#include "Component/foundation/result_codes.h"

#include <algorithm>
#include <array>

#include "Platform/base.h"

namespace kestorin {
namespace {

// One row of the table. The text is a string literal, so a pointer to it stays valid for the life
// of the program and must not be freed.
struct ErrorRow {
  // The search compares this for equality and goes from the top, so the rows need no order; if two
  // rows had the same code, the upper one would answer.
  uint32_t code;
  const char* text;
};

// Applications compare these texts, so their wording and spelling are part of the interface. A bare
// number is a code that we only pass on, from Winsock or the server, or that we never return.
constexpr ErrorRow ErrorTable[] = {
    {SFTP_OK, "No error."},
    {13, "Type mismatch."},
    {380, "Invalid Property Value."},
    {SFTP_ERR_TIMEOUT, "The current connection has timeout."},
    {10004, "System level interrupt interrupted socket operation."},
    {10009, "Generic error for invalid format, bad format."},
    {10013, "Generic error for access violation."},
    {10014, "Generic error for fault."},
    {SFTP_ERR_INVALID_SETTING, "Generic error for invalid format, entry, etc."},
    {10024, "Generic error for file error."},
    {10025, "The IP address provided is not valid or the host specified by the IP does not exist."},
    {10038, "Invalid socket or not connected to remote."},
    {10048, "The specified address is already in use."},
    {10049, "The specified address is not available."},
    {10050, "The connected network is not available."},
    {10051, "The connected network is not reachable."},
    {10052, "The connected network connection has been reset."},
    {10053, "The current connection has been aborted by the network or intermediate services."},
    {10054, "The current socket connection has been reset."},
    {10057, "The current socket has not been connected."},
    {10058, "The connection has been shutdown."},
    {10060, "The current connection has timed out."},
    {SFTP_ERR_CONNECTION_REFUSED, "The requested connection has been refused by the remote host."},
    {10063, "Specified host name is too long."},
    {10064, "Remote host is currently unavailable."},
    {10065, "Remote host is currently unreachable. "},
    {10091, "Remote system is not ready."},
    {10092, "Current socket version not supported by application."},
    {10093, "Socket API is not initialized."},
    {10101, "Socket has been disconnected."},
    {SFTP_ERR_HOST_NOT_FOUND, "Host not found."},
    {SFTP_ERR_BUFFER_TOO_SMALL, "The data area passed to a system call is too small."},
    {SFTP_ERR_ALREADY_CONNECTED, "Cannot connect at this time. Use Disconnect first."},
    {SFTP_ERR_NO_CREDENTIALS, "Please set login, and password/privatekey first."},
    {30003, "Invalid Hostname property value."},
    {SFTP_ERR_HOSTNAME_IN_USE, "Cannot change Hostname at this time. Use Disconnect first."},
    {SFTP_ERR_PORT_IN_USE, "Cannot change Port at this time. Use Disconnect first."},
    {SFTP_ERR_NOT_CONNECTED, "Cannot send/receive/list at this time, not connected."},
    {SFTP_ERR_BUSY, "Cannot send/receive/list at this time, component busy."},
    {SFTP_ERR_SINGLE_DES, "Cannot use single DES with SSH2 protocol."},
    {SFTP_ERR_LOCAL_PATH, "Invalid local file name or path."},
    {30010, "Could not resolve given Hostname."},
    {SFTP_ERR_PROTOCOL, "Invalid data received from remote server. Protocol error."},
    {SFTP_ERR_PROTOCOL_VERSION, "Protocol version mismatch error."},
    {SFTP_ERR_BAD_DH_VALUE, "Bad server public DH value."},
    {SFTP_ERR_BAD_SIGNATURE, "Server signature does not match."},
    {SFTP_ERR_LOGIN_REFUSED, "Invalid username or password reported by server."},
    {SFTP_ERR_NO_SUBSYSTEM, "SFTP subsystem on server unavailable."},
    {SFTP_ERR_INVALID_REPLY, "Server returned invalid response to FXP_READ"},
    {SFTP_ERR_SERVER, "Server returned an error."},
    {SFTP_ERR_IS_DIRECTORY, "Given path on the server is a directory."},
    {SFTP_ERR_REMOTE_PATH, "Server cannot write to a given path."},
    {SFTP_ERR_LOCAL_MISSING, "LocalPath should specify a file, and such file does not exist."},
    {SFTP_ERR_LOCAL_OPEN, "Error occured trying to open local file."},
    {SFTP_ERR_LOCAL_READ, "Error occured trying to read local file."},
    {SFTP_ERR_LOCAL_WRITE, "Error occured trying to write to local file."},
    {30025, "Server replied with invalid response ID"},
    {SFTP_ERR_NO_HOSTNAME, "Please set Hostname property."},
    {SFTP_ERR_DISCONNECTED, "Component was busy and got disconnected."},
    {SFTP_ERR_NOT_SSH,
     "Invalid identification received from server. This is most probably not SSH server."},
    {SFTP_ERR_CHANNEL_REFUSED, "Protocol error. Could not open channel on the server."},
    {SFTP_ERR_NO_MORE_METHODS, "No more authentication methods available. Giving up..."},
    {SFTP_ERR_SET_ATTRIBUTES, "Failed to set attributes. Invalid response from the server."},
    {SFTP_ERR_TEMPORARY_FILE, "Failed to create temporary file."},
    {SFTP_ERR_CONNECT_ABORTED, "Aborted by user."},
    {SFTP_ERR_KEY_TYPE, "Private key type could not be determined."},
    {30035, "Cannot change buffer size at this time. Use Disconnect first."},
    {30036, "Invalid buffer size. Use at least 8kb buffers."},
    {SFTP_ERR_ABORTED, "Current method was aborted."},
    {SFTP_ERR_COMPRESSION_IN_USE, "Cannot set compression at this time. Use Disconnect first."},
    {SFTP_ERR_COMPRESSION_LEVEL, "Compression level should be between 0 and 9."},
    {SFTP_ERR_PROXY_CLOSED, "Proxy server has closed the connection."},
    {SFTP_ERR_PROXY_REFUSED, "Proxy server rejected supplied login credentials."},
    {SFTP_ERR_KEY_IMPORT, "Failed to import private key."},
    {SFTP_ERR_RESUME_SET, "Cannot use Append method when Resume property is set to True."},
    {SFTP_ERR_ZERO_SIZE, "Size cannot be 0."},
    {SFTP_ERR_IPV6_WITH_PROXY, "You cannot use IPv6 with proxy support."},
    {SFTP_ERR_NOT_OPEN, "RemoteOpen was not called."},
    {SFTP_ERR_VARIANT_TYPE, "Unknown variant type. Try to be more specific."},
    {SFTP_ERR_FILE_TIME, "Failed to set file time."},
    {SFTP_ERR_GSSAPI, "GSSAPI authentication could not be initialized."},
    {SFTP_ERR_NO_COMMON_ALGORITHM, "No available encryption algorithms match with the server."},
    {33001, "Disconnect: Host not allowed to connect."},
    {33002, "Disconnect: Protocol error."},
    {33003, "Disconnect: Key exchange failed."},
    {33004, "Disconnect: Host authentication failed."},
    {33005, "Disconnect: MAC error."},
    {33006, "Disconnect: Compression error."},
    {33007, "Disconnect: Service not available."},
    {33008, "Disconnect: Protocol version not supported."},
    {33009, "Disconnect: Host key not verifiable."},
    {33010, "Disconnect: Connection lost."},
    {33011, "Disconnect: By application."},
    {33012, "Disconnect: Too many connections."},
    {33013, "Disconnect: Authentication canceled by user."},
    {33014, "Disconnect: No more authentication methods available."},
    {33015, "Disconnect: Illegal user name."},
    {SFTP_ERR_FIPS_LOAD, "Unable to load FIPS library."},
    {SFTP_ERR_FIPS_INIT, "FIPS library failed to initialize."},
    {SFTP_ERR_FIPS_IN_USE, "Cannot change FIPS library at this time. Disconnect first."},
    {SFTP_ERR_UNRECOGNIZED, "Unrecognized Error."},
};

// Reached only by a code that has neither a row in the table nor a message in the system.
constexpr char kNoSystemMessage[] =
    "You system did not provide string representation of the error.";

// The first line of the system's message; empty when it has none.
std::string SystemMessage(uint32_t code) {
  // The system writes into this local array and allocates nothing, so there is nothing to free. A
  // message that does not fit makes the call fail, which ends as an empty text.
  std::array<char, 4096> text{};
  // No arguments are passed for placeholders such as %1, so the flag that ignores inserts is
  // needed to leave them in the text as they are. The message comes in the user's default
  // language, so unlike the table's texts its wording differs between machines. The length is 0 on
  // failure.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     LANG_USER_DEFAULT, text.data(), text.size(), nullptr);
  // The parameter must be unsigned: in an ANSI code page the letters beyond ASCII start at 0x80,
  // and as a signed char 0xE9 would be -23, less than a space, and would cut the message at its
  // first accented letter.
  const auto isControl = [](unsigned char byte) { return byte < ' '; };
  // System messages usually end in CR LF, so "Access is denied." followed by CR LF loses those two
  // characters. A message of several lines keeps its first. With a length of 0 both ends of the
  // range meet and the string is empty.
  return {text.begin(), std::find_if(text.begin(), text.begin() + length, isControl)};
}

}  // namespace

// Answers the literal itself and not a copy, with the text exactly as the row has it: the one for
// 10065 keeps its trailing space.
const char* LookupErrorText(uint32_t code) {
  for (const ErrorRow& row : ErrorTable) {
    if (row.code == code) return row.text;
  }
  // Null, and not an empty text, is what makes DescribeError go on to the system's messages.
  return nullptr;
}

// The order matters, because Windows has its own messages for many of the codes in the table. 13
// must give "Type mismatch." and not the system's text for invalid data, and 10060 must give the
// table's sentence about a timeout and not the one from Winsock.
std::string DescribeError(uint32_t code) {
  // The test for null comes before the conversion, since a std::string must not be built from a
  // null pointer. The caller gets its own copy of the literal.
  if (const char* text = LookupErrorText(code)) return text;
  const std::string message = SystemMessage(code);
  // Both branches become a std::string, so the result does not refer to the local message. An
  // empty message covers an unknown code, a failed call and a text that begins with a control
  // character.
  return message.empty() ? kNoSystemMessage : message;
}

}  // namespace kestorin
