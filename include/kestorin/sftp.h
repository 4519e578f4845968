/* Kestorin SFTP: an SFTP client behind a flat C interface.
 *
 * One component is one connection, and lives on the thread that connects it. By default a method
 * sends its first request and returns 0; the thread's message loop (<kestorin/platform.h>) does the
 * rest, and the Done event brings the result. With Sftp_SetBlocking a method returns the result
 * itself. A method that is refused returns its code at once and raises no Done.
 *
 * Results: every function but Sftp_Create and Sftp_Destroy returns SFTP_OK or a code below.
 *
 * Text in: NUL-terminated, in the encoding that the declaration names; NULL is an empty text. ANSI
 * is the system's code page on Windows and UTF-8 on Linux. These take ANSI, and no others:
 *
 *   settings     Sftp_SetProxyHostname, Sftp_SetProxyLogin
 *   appends      Sftp_AppendFile, Sftp_AppendData, Sftp_AppendDataLen
 *   at offsets   Sftp_GetFileAt, Sftp_PutFileAt, Sftp_GetDataAt, Sftp_PutDataAt, Sftp_PutDataLenAt
 *   to a buffer  Sftp_GetDataToBuffer, Sftp_GetDataToBufferAt
 *   trees        Sftp_GetFiles, Sftp_PutFiles, Sftp_DeleteFiles, Sftp_LoopFiles
 *   raw file     Sftp_RemoteOpen
 *   callbacks    every text they are given, and what LoginPrompt and LoopItem hand back
 *
 * Sftp_LoadPrivateKey and the name in an SftpItemRecord are bytes as they are; all other text is
 * UTF-8. Whatever the encoding in, paths, request names and login answers go to the server in
 * UTF-8. A character that the ANSI code page lacks reaches a callback as the default character, "?"
 * in most code pages, and never as one that only looks like it. A path that LoopItem is shown so
 * and rewrites fails its item with SFTP_ERR_LOCAL_PATH, since it would name another file; a default
 * answer that LoginPrompt leaves as it was shown goes out as the line of the Password it came from.
 * A SOCKS or HTTP Basic proxy login or password that ANSI cannot hold exactly makes Sftp_Connect
 * fail with SFTP_ERR_INVALID_SETTING.
 *
 * Text that is to be UTF-8 and is not well formed (Windows ANSI beyond ASCII, a stray or missing
 * continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF) is refused with
 * SFTP_ERR_INVALID_ARGUMENT before anything is sent, opened or set. So is ANSI text on Linux, where
 * ANSI is UTF-8. A path that LoopItem rewrites to text that is not well formed in the ANSI code
 * page fails its item with that code, and nothing is done with the item.
 *
 * Text out, as (char* buffer, int* size): always UTF-8. *size is the room on the way in and the
 * length with its NUL on the way out, or 0 for an empty text. With too little room nothing is
 * copied and the result is SFTP_ERR_BUFFER_TOO_SMALL. The buffer may be NULL.
 *
 * Arguments are copied before the call returns, unless the declaration says "until Done".
 */
#ifndef KESTORIN_SFTP_H
#define KESTORIN_SFTP_H

#include <kestorin/platform.h>
#include <stdint.h>

#if !defined(_WIN32)
#define SFTP_API __attribute__((visibility("default")))
#elif defined(KESTORIN_SFTP_EXPORTS)
#define SFTP_API __declspec(dllexport)
#else
#define SFTP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* SftpHandle;

/* ---- Result codes. Winsock's (10004 to 11001) and other system codes are passed on too. ---- */

#define SFTP_ERR_NULL_HANDLE 0xFFFFFFFFu
#define SFTP_ERR_UNRECOGNIZED 0xFFFFFFFFu /* Has a text; no call returns it. */
#define SFTP_ERR_FAIL 0x80004005u
#define SFTP_ERR_OUT_OF_MEMORY 0x8007000Eu
#define SFTP_ERR_INVALID_ARGUMENT 0x80070057u

enum {
  SFTP_OK = 0,
  SFTP_ERR_NOT_ENOUGH_MEMORY = 8,
  SFTP_ERR_BUFFER_TOO_SMALL = 122,
  SFTP_ERR_TIMEOUT = 1460,
  SFTP_ERR_INVALID_SETTING = 10022,
  SFTP_ERR_CONNECTION_REFUSED = 10061,
  SFTP_ERR_HOST_NOT_FOUND = 11001,
  SFTP_ERR_ALREADY_CONNECTED = 30001,
  SFTP_ERR_NO_CREDENTIALS = 30002,
  SFTP_ERR_HOSTNAME_IN_USE = 30004,
  SFTP_ERR_PORT_IN_USE = 30005,
  SFTP_ERR_NOT_CONNECTED = 30006,
  SFTP_ERR_BUSY = 30007,
  SFTP_ERR_SINGLE_DES = 30008,
  SFTP_ERR_LOCAL_PATH = 30009,
  SFTP_ERR_PROTOCOL = 30011,
  SFTP_ERR_PROTOCOL_VERSION = 30012,
  SFTP_ERR_BAD_DH_VALUE = 30013,
  SFTP_ERR_BAD_SIGNATURE = 30014,
  SFTP_ERR_LOGIN_REFUSED = 30015,
  SFTP_ERR_NO_SUBSYSTEM = 30016,
  SFTP_ERR_INVALID_REPLY = 30017,
  SFTP_ERR_SERVER = 30018, /* Sftp_GetServerErrorCode tells which. */
  /* Also for any other kind of remote file that is no regular one, such as a device or a FIFO. */
  SFTP_ERR_IS_DIRECTORY = 30019,
  SFTP_ERR_REMOTE_PATH = 30020,
  SFTP_ERR_LOCAL_MISSING = 30021,
  SFTP_ERR_LOCAL_OPEN = 30022,
  SFTP_ERR_LOCAL_READ = 30023,
  SFTP_ERR_LOCAL_WRITE = 30024,
  SFTP_ERR_NO_HOSTNAME = 30026,
  SFTP_ERR_DISCONNECTED = 30027,
  SFTP_ERR_NOT_SSH = 30028,
  SFTP_ERR_CHANNEL_REFUSED = 30029,
  SFTP_ERR_NO_MORE_METHODS = 30030,
  SFTP_ERR_SET_ATTRIBUTES = 30031,
  SFTP_ERR_TEMPORARY_FILE = 30032,
  SFTP_ERR_CONNECT_ABORTED = 30033,
  SFTP_ERR_KEY_TYPE = 30034,
  SFTP_ERR_ABORTED = 30037,
  SFTP_ERR_COMPRESSION_IN_USE = 30038,
  SFTP_ERR_COMPRESSION_LEVEL = 30039,
  SFTP_ERR_PROXY_CLOSED = 30040,
  SFTP_ERR_PROXY_REFUSED = 30041,
  SFTP_ERR_KEY_IMPORT = 30042,
  SFTP_ERR_RESUME_SET = 30043,
  SFTP_ERR_ZERO_SIZE = 30044,
  SFTP_ERR_IPV6_WITH_PROXY = 30045,
  SFTP_ERR_NOT_OPEN = 30046,
  SFTP_ERR_VARIANT_TYPE = 30047,
  SFTP_ERR_FILE_TIME = 30048,
  SFTP_ERR_GSSAPI = 30049,
  SFTP_ERR_NO_COMMON_ALGORITHM = 30050,
  SFTP_ERR_DISCONNECT_BASE = 33000, /* Plus the server's reason (RFC 4253 section 11.1). */
  SFTP_ERR_FIPS_LOAD = 33016,
  SFTP_ERR_FIPS_INIT = 33017,
  SFTP_ERR_FIPS_IN_USE = 33018,
  SFTP_ERR_FIPS_FINGERPRINT = 33019
};

/* ---- States and property values ---- */

enum {
  SFTP_STATE_DISCONNECTED = 0,
  SFTP_STATE_CONNECTING = 1,
  SFTP_STATE_AUTHENTICATING = 2, /* Never entered: logging in is part of connecting. */
  SFTP_STATE_CONNECTED = 3,
  SFTP_STATE_RECEIVING = 4,
  SFTP_STATE_SENDING = 5,
  SFTP_STATE_EXECUTING = 6,
  SFTP_STATE_RAW_FILE = 7,
  SFTP_STATE_SETTING_TIME = 8
};

enum {
  SFTP_AUTH_KEY_AND_PASSWORD = 0, /* Public key, password and keyboard-interactive. */
  SFTP_AUTH_PASSWORD = 1,         /* Password and keyboard-interactive. */
  SFTP_AUTH_PUBLIC_KEY = 2,
  SFTP_AUTH_SECURID = 3,
  SFTP_AUTH_KEYBOARD_INTERACTIVE = 4,
  SFTP_AUTH_KERBEROS = 5
};

enum {
  SFTP_ENCRYPTION_ANY = 0,
  SFTP_ENCRYPTION_DES = 1, /* Sftp_Connect refuses it. */
  SFTP_ENCRYPTION_3DES = 2,
  SFTP_ENCRYPTION_AES = 3,
  SFTP_ENCRYPTION_BLOWFISH = 4,
  SFTP_ENCRYPTION_AES128 = 5,
  SFTP_ENCRYPTION_AES192 = 6,
  SFTP_ENCRYPTION_AES256 = 7,
  SFTP_ENCRYPTION_CAST128 = 8,
  SFTP_ENCRYPTION_AES_CBC = 9,
  SFTP_ENCRYPTION_AES_CTR = 10,
  SFTP_ENCRYPTION_CHACHA20 = 20
};

enum {
  SFTP_PROXY_NONE = 0,
  SFTP_PROXY_SOCKS4 = 1,
  SFTP_PROXY_SOCKS5 = 2,
  SFTP_PROXY_HTTP_BASIC = 3,
  SFTP_PROXY_RAW = 4, /* SSH is spoken to the proxy's own address. */
  SFTP_PROXY_SOCKS4A = 5,
  SFTP_PROXY_HTTP_NTLM = 6,
  SFTP_PROXY_HTTP_NTLM_SSPI = 8 /* NTLM with the current logon. */
};

enum { SFTP_TRANSFER_BINARY = 0, SFTP_TRANSFER_TEXT = 1 };
enum { SFTP_TIMEZONE_LOCAL = 0, SFTP_TIMEZONE_UTC = 1 };
enum { SFTP_OPEN_READ = 1, SFTP_OPEN_WRITE = 2, SFTP_OPEN_CREATE = 4, SFTP_OPEN_TRUNCATE = 8 };
enum { SFTP_ITEM_DIRECTORY = 0, SFTP_ITEM_LINK = 1, SFTP_ITEM_FILE = 2 };

/* Values of Sftp_GetServerErrorCode. */
enum {
  SFTP_STATUS_OK = 0,
  SFTP_STATUS_END_OF_FILE = 1,
  SFTP_STATUS_NO_SUCH_FILE = 2,
  SFTP_STATUS_PERMISSION_DENIED = 3,
  SFTP_STATUS_FAILURE = 4,
  SFTP_STATUS_BAD_MESSAGE = 5,
  SFTP_STATUS_NO_CONNECTION = 6,
  SFTP_STATUS_CONNECTION_LOST = 7,
  SFTP_STATUS_UNSUPPORTED = 8
};

/* As the size of a read at an offset: up to the end of the file. */
#define SFTP_TO_END 0xFFFFFFFFu

/* ---- Events ---- */

enum { SFTP_RECORD_DIRECTORY = 0x10, SFTP_RECORD_LINK = 0x400, SFTP_LOOP_PATH_SIZE = 32768 };

/* One entry of the ListItems event: 320 bytes, laid out as WIN32_FIND_DATAA. */
typedef struct SftpItemRecord {
  uint32_t attributes;      /* SFTP_RECORD_DIRECTORY, SFTP_RECORD_LINK or 0. */
  uint32_t creationTime[2]; /* Times are FILETIMEs, low half first; 0 when unknown. */
  uint32_t accessTime[2];
  uint32_t writeTime[2];
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved[2];
  char name[260]; /* The bytes that the server sent, usually UTF-8, cut to fit. */
  char shortName[14];
} SftpItemRecord;

/* Any entry may be NULL. Texts are ANSI and, like all other pointers, last only for the call. What
 * a callback returns is ignored. It may call any function, Sftp_Disconnect and Sftp_Destroy too. */
typedef struct SftpEvents {
  /* A connection attempt has ended; also, with a code, when a session breaks the protocol. */
  int (*Connected)(SftpHandle handle, uint16_t code, const char* text);
  int (*Disconnected)(SftpHandle handle);
  int (*StateChange)(SftpHandle handle, uint32_t previousState);
  /* "SHA1 " and colon-separated hex, at every key exchange; set *accept to 0 to refuse the host.
   * WITHOUT THIS CALLBACK EVERY HOST KEY IS ACCEPTED, but for an RSA or DSA key under 1,024 bits,
   * which is always refused with SFTP_ERR_PROTOCOL before this is called. */
  int (*HostFingerprint)(SftpHandle handle, const char* fingerprint, int* accept);
  int (*Progress)(SftpHandle handle, uint64_t position, uint64_t total);
  /* A batch of listing lines, each ending in CR LF, or the answer of Sftp_RealPath. */
  int (*ListItem)(SftpHandle handle, const char* text);
  /* Once per operation, and when the server disconnects with a reason. */
  int (*Done)(SftpHandle handle, uint16_t code, const char* text);
  /* The answer of Sftp_GetAttributes; the times are OLE dates. */
  int (*Attributes)(SftpHandle handle, uint64_t size, uint32_t uid, uint32_t gid,
                    uint32_t permissions, double accessTime, double modificationTime);
  /* "cipher MAC" per direction and "host-key key-exchange"; set *accept to 0 to refuse them. */
  int (*CryptoInformation)(SftpHandle handle, const char* protocol,
                           const char* remoteIdentification, const char* serverToClient,
                           const char* clientToServer, const char* keyAlgorithms, int* accept);
  /* A batch of Sftp_ListAttributes: `count` SftpItemRecords. */
  int (*ListItems)(SftpHandle handle, uint32_t count, const uint8_t* records);
  /* *answer is the default; point it at a text of your own that outlives the callback. */
  int (*LoginPrompt)(SftpHandle handle, const char* prompt, char** answer);
  /* The next item of a tree. Both paths may be rewritten within SFTP_LOOP_PATH_SIZE bytes. */
  int (*LoopItem)(SftpHandle handle, char* localPath, char* remotePath, uint32_t itemType,
                  int* skip);
  /* An item of a tree has failed; set *code to 0 to go on. The first three values are empty. */
  int (*LoopError)(SftpHandle handle, const char* first, const char* second, uint32_t number,
                   int* code, const char* text);
  /* A piece of Sftp_RemoteRead. */
  int (*RemoteData)(SftpHandle handle, const uint8_t* data, uint32_t length);
  /* The data that answers Sftp_ExtendedCmd. */
  int (*ExtendedReply)(SftpHandle handle, const uint8_t* data, uint32_t length);
} SftpEvents;

/* ---- Life ---- */

/* The table may be NULL; it is not copied and stays valid until Sftp_Destroy. NULL on failure. */
SFTP_API SftpHandle Sftp_Create(const SftpEvents* events);
/* Drops a live connection without any event. */
SFTP_API void Sftp_Destroy(SftpHandle handle);

/* ---- Server and login ---- */

/* UTF-8. Cannot be changed while connected. */
SFTP_API uint32_t Sftp_SetHostname(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetHostname(SftpHandle handle, char* buffer, int* size);
/* Default 22. Cannot be changed while connected. */
SFTP_API uint32_t Sftp_SetPort(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetPort(SftpHandle handle, uint32_t* value);
/* Connect over IPv6 when that is the host's first address. Not with a proxy. */
SFTP_API uint32_t Sftp_SetUseIPv6(SftpHandle handle, int value);
SFTP_API uint32_t Sftp_GetUseIPv6(SftpHandle handle, int* value);
/* UTF-8. */
SFTP_API uint32_t Sftp_SetLogin(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetLogin(SftpHandle handle, char* buffer, int* size);
/* UTF-8. When not empty it is tried whatever Authentication says. Its lines are the default answers
 * to keyboard-interactive prompts. */
SFTP_API uint32_t Sftp_SetPassword(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetPassword(SftpHandle handle, char* buffer, int* size);
/* SFTP_AUTH_*; default SFTP_AUTH_PASSWORD. */
SFTP_API uint32_t Sftp_SetAuthentication(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetAuthentication(SftpHandle handle, uint32_t* value);
/* Imports a PEM, PKCS#12, SSH-1, PuTTY, Van Dyke or SSH2 key file, or PEM text. The bytes of both
 * arguments are used as they are. A failure keeps the old key. */
SFTP_API uint32_t Sftp_LoadPrivateKey(SftpHandle handle, const char* fileNameOrText,
                                      const char* passphrase);
/* What Sftp_GetPrivateKey gave, or an unencrypted RSA or DSA key as PEM text; NULL clears. */
SFTP_API uint32_t Sftp_SetPrivateKey(SftpHandle handle, const uint8_t* data, int length);
/* Bytes without a NUL; SFTP_ERR_KEY_TYPE when there is no key. */
SFTP_API uint32_t Sftp_GetPrivateKey(SftpHandle handle, uint8_t* buffer, int* size);
/* UTF-8. The software name in our identification line, up to its first line break. */
SFTP_API uint32_t Sftp_SetClientName(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetClientName(SftpHandle handle, char* buffer, int* size);
/* How long a connect or an operation waits for the server, in seconds, before the connection is
 * given up with SFTP_ERR_TIMEOUT. The wait is counted from the call, or from the server's last
 * step towards what the call waits for if that came later: a proxy's whole answer, a message of
 * the handshake or the login, a reply to one of the operation's requests. Keep-alives, banners and
 * other messages that the server sends unasked are no step. It ends no sooner, and at most a
 * second later. Time in which MaxTransferRate holds bytes back, in which a message is still
 * coming in, or in which an event of the application's runs, is not counted. An idle session is
 * given up after Timeout seconds without traffic, and a proxy's answer must be whole within Timeout
 * of its request. Default 120; 0 for never; a negative value gives up at once. */
SFTP_API uint32_t Sftp_SetTimeout(SftpHandle handle, int16_t value);
SFTP_API uint32_t Sftp_GetTimeout(SftpHandle handle, int16_t* value);
/* Idle seconds between keep-alives, which keep an idle session open but draw no answer; default 0
 * for none. */
SFTP_API uint32_t Sftp_SetKeepAlives(SftpHandle handle, int16_t value);
SFTP_API uint32_t Sftp_GetKeepAlives(SftpHandle handle, int16_t* value);

/* ---- Proxy ---- */

/* SFTP_PROXY_*; default SFTP_PROXY_NONE. */
SFTP_API uint32_t Sftp_SetProxyType(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetProxyType(SftpHandle handle, uint32_t* value);
/* Set in ANSI. */
SFTP_API uint32_t Sftp_SetProxyHostname(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetProxyHostname(SftpHandle handle, char* buffer, int* size);
/* Default 1080. */
SFTP_API uint32_t Sftp_SetProxyPort(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetProxyPort(SftpHandle handle, uint32_t* value);
/* Set in ANSI; DOMAIN\user for NTLM. */
SFTP_API uint32_t Sftp_SetProxyLogin(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetProxyLogin(SftpHandle handle, char* buffer, int* size);
/* UTF-8. */
SFTP_API uint32_t Sftp_SetProxyPassword(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetProxyPassword(SftpHandle handle, char* buffer, int* size);

/* ---- Algorithms. The default lists include old ones for old servers: narrow them if you can. ----
 */

/* SFTP_ENCRYPTION_*; replaces the cipher list with a preset. */
SFTP_API uint32_t Sftp_SetEncryption(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetEncryption(SftpHandle handle, uint32_t* value);
/* UTF-8: SSH names with commas between them, the preferred one first. */
SFTP_API uint32_t Sftp_SetEncryptionList(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetEncryptionList(SftpHandle handle, char* buffer, int* size);
/* UTF-8, likewise. */
SFTP_API uint32_t Sftp_SetHMacList(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetHMacList(SftpHandle handle, char* buffer, int* size);
/* UTF-8, likewise. Keep "ext-info-c" in it to log in with an RSA key. */
SFTP_API uint32_t Sftp_SetKeyExchangeList(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetKeyExchangeList(SftpHandle handle, char* buffer, int* size);
/* UTF-8, likewise: the host-key algorithms. */
SFTP_API uint32_t Sftp_SetKeySignatureList(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetKeySignatureList(SftpHandle handle, char* buffer, int* size);
/* zlib level 1 to 9; default 0 for none. Cannot be changed while connected. */
SFTP_API uint32_t Sftp_SetCompression(SftpHandle handle, uint16_t value);
SFTP_API uint32_t Sftp_GetCompression(SftpHandle handle, uint16_t* value);
/* UTF-8 path of a FIPS-capable crypto library for the whole process; empty for the built-in one.
 * Resets the cipher and MAC lists. Refused while any component is connected. */
SFTP_API uint32_t Sftp_SetFIPS(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetFIPS(SftpHandle handle, char* buffer, int* size);

/* ---- Options ---- */

/* Whether methods wait for their result; default off. */
SFTP_API uint32_t Sftp_SetBlocking(SftpHandle handle, int value);
SFTP_API uint32_t Sftp_GetBlocking(SftpHandle handle, int* value);
/* Continue a partial target. A transfer starts over in text mode, when the target is longer than
 * the source, and when the server does not tell the remote file's size. */
SFTP_API uint32_t Sftp_SetResume(SftpHandle handle, int value);
SFTP_API uint32_t Sftp_GetResume(SftpHandle handle, int* value);
/* SFTP_TRANSFER_TEXT keeps CR LF in local files and LF on the server. */
SFTP_API uint32_t Sftp_SetTransferMode(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetTransferMode(SftpHandle handle, uint32_t* value);
/* 0 for the default of 32,768; at most 134,217,727. The server may send 16 times as much
 * unacknowledged. */
SFTP_API uint32_t Sftp_SetBufferSize(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetBufferSize(SftpHandle handle, uint32_t* value);
/* Most read requests in flight, from 1 to 16,384; a value outside counts as the nearest one, though
 * it reads back as set. Sftp_Connect resets it to 512. */
SFTP_API uint32_t Sftp_SetMaxLookAhead(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetMaxLookAhead(SftpHandle handle, uint32_t* value);
/* Bytes per second in each direction; below 10 there is no limit. */
SFTP_API uint32_t Sftp_SetMaxTransferRate(SftpHandle handle, int32_t value);
SFTP_API uint32_t Sftp_GetMaxTransferRate(SftpHandle handle, int32_t* value);
/* SFTP_TIMEZONE_*: how dates are given and shown; default local. */
SFTP_API uint32_t Sftp_SetTimezone(SftpHandle handle, uint32_t value);
SFTP_API uint32_t Sftp_GetTimezone(SftpHandle handle, uint32_t* value);
/* UTF-8. Reads back the local path of the last transfer. */
SFTP_API uint32_t Sftp_SetLocalPath(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetLocalPath(SftpHandle handle, char* buffer, int* size);
/* UTF-8. */
SFTP_API uint32_t Sftp_SetRemotePath(SftpHandle handle, const char* text);
SFTP_API uint32_t Sftp_GetRemotePath(SftpHandle handle, char* buffer, int* size);
/* A value of your own, copied both ways. The getter's VARIANT must be initialised. */
SFTP_API uint32_t Sftp_SetTag(SftpHandle handle, const VARIANT* value);
SFTP_API uint32_t Sftp_GetTag(SftpHandle handle, VARIANT* value);

/* ---- What the component reports ---- */

/* SFTP_STATE_*. */
SFTP_API uint32_t Sftp_GetState(SftpHandle handle, uint32_t* state);
/* The text of any state. */
SFTP_API uint32_t Sftp_GetStateText(SftpHandle handle, int state, char* buffer, int* size);
/* The code of the last refusal, operation or connection attempt. */
SFTP_API uint32_t Sftp_GetLastError(SftpHandle handle, uint16_t* code);
/* The text of any code; empty when we have none. */
SFTP_API uint32_t Sftp_GetErrorText(SftpHandle handle, uint16_t code, char* buffer, int* size);
/* SFTP_STATUS_*: why the server last refused a request. */
SFTP_API uint32_t Sftp_GetServerErrorCode(SftpHandle handle, uint16_t* status);
/* The text of that status. */
SFTP_API uint32_t Sftp_GetServerErrorText(SftpHandle handle, char* buffer, int* size);
/* The text result of the last listing, Sftp_RealPath, Sftp_GetAttributes or Sftp_GetData. */
SFTP_API uint32_t Sftp_GetListItem(SftpHandle handle, char* buffer, int* size);
/* The server's identification line. */
SFTP_API uint32_t Sftp_GetRemoteIdentification(SftpHandle handle, char* buffer, int* size);
/* "sftp 3", then a line for each extension that the server announced. */
SFTP_API uint32_t Sftp_GetExtensions(SftpHandle handle, char* buffer, int* size);
/* From the start of the transfer to its last Progress event. */
SFTP_API uint32_t Sftp_GetTransferTime(SftpHandle handle, uint32_t* seconds);
/* The last Progress position divided by that time. */
SFTP_API uint32_t Sftp_GetTransferRate(SftpHandle handle, uint32_t* bytesPerSecond);
/* The local host name. */
SFTP_API uint32_t Sftp_GetMyHostname(SftpHandle handle, char* buffer, int* size);
/* Its first IPv4 address. */
SFTP_API uint32_t Sftp_GetMyIP(SftpHandle handle, char* buffer, int* size);
/* The library's version. */
SFTP_API uint32_t Sftp_GetVersion(SftpHandle handle, char* buffer, int* size);

/* ---- Connection ---- */

/* Connects and logs in. The Connected event brings the result; after a failure Disconnected
 * follows it. A session that later ends because it refuses what the server sent (a packet, or
 * the host key of a new key exchange) raises Connected once more, with the code, as it ends. */
SFTP_API uint32_t Sftp_Connect(SftpHandle handle);
/* Closes at once; a running operation ends with SFTP_ERR_DISCONNECTED, a connect under way with
 * SFTP_ERR_CONNECT_ABORTED. */
SFTP_API uint32_t Sftp_Disconnect(SftpHandle handle);
/* Ends a transfer, listing or tree at the next reply with SFTP_ERR_ABORTED, and a blocking connect
 * with SFTP_ERR_CONNECT_ABORTED. When the server answers nothing for a few seconds, the connection
 * is closed and the running operation ends with SFTP_ERR_ABORTED. Any thread may call it. */
SFTP_API uint32_t Sftp_Abort(SftpHandle handle);

/* ---- Transfers. A target that is a directory gets the source's name. ---- */

/* UTF-8. The path of a new local file needs its directory: "./name", not "name". Only a regular
 * file is downloaded, here and by every other method that reads one: a device, a FIFO or a socket,
 * also behind a link, fails with SFTP_ERR_IS_DIRECTORY before it is opened. A local directory, here
 * and in Sftp_GetFileAt, gets the text after the last "/" of the remote path, which fails with
 * SFTP_ERR_LOCAL_PATH unless it is one plain local name, as in a tree. */
SFTP_API uint32_t Sftp_GetFile(SftpHandle handle, const char* localPath, const char* remotePath);
/* UTF-8. */
SFTP_API uint32_t Sftp_PutFile(SftpHandle handle, const char* localPath, const char* remotePath);
/* ANSI. This and the other appends and transfers at an offset are refused while Resume is set. */
SFTP_API uint32_t Sftp_AppendFile(SftpHandle handle, const char* localPath, const char* remotePath);
/* ANSI. `size` bytes, or SFTP_TO_END, from the remote offset become the whole local file. */
SFTP_API uint32_t Sftp_GetFileAt(SftpHandle handle, const char* localPath, const char* remotePath,
                                 uint64_t offset, uint32_t size);
/* ANSI. The whole local file is written at the remote offset. */
SFTP_API uint32_t Sftp_PutFileAt(SftpHandle handle, const char* localPath, const char* remotePath,
                                 uint64_t offset);
/* UTF-8. The file, read as ANSI text, becomes ListItem; for binary data use a buffer. */
SFTP_API uint32_t Sftp_GetData(SftpHandle handle, const char* remotePath);
/* ANSI. Likewise for `size` bytes, or SFTP_TO_END, from the offset. */
SFTP_API uint32_t Sftp_GetDataAt(SftpHandle handle, const char* remotePath, uint64_t offset,
                                 uint32_t size);
/* ANSI. *size is the room, then counts the bytes stored; what does not fit is left out. Buffer and
 * size stay valid until Done. */
SFTP_API uint32_t Sftp_GetDataToBuffer(SftpHandle handle, const char* remotePath, uint8_t* buffer,
                                       uint32_t* size);
/* ANSI. Likewise from the offset. Buffer and size stay valid until Done. */
SFTP_API uint32_t Sftp_GetDataToBufferAt(SftpHandle handle, const char* remotePath, uint64_t offset,
                                         uint8_t* buffer, uint32_t* size);
/* Both UTF-8; the text is stored as ANSI. */
SFTP_API uint32_t Sftp_PutData(SftpHandle handle, const char* text, const char* remotePath);
/* UTF-8 path. */
SFTP_API uint32_t Sftp_PutDataLen(SftpHandle handle, const uint8_t* data, uint32_t length,
                                  const char* remotePath);
/* Both ANSI. */
SFTP_API uint32_t Sftp_AppendData(SftpHandle handle, const char* text, const char* remotePath);
/* ANSI path. */
SFTP_API uint32_t Sftp_AppendDataLen(SftpHandle handle, const uint8_t* data, uint32_t length,
                                     const char* remotePath);
/* ANSI path; the text's bytes are stored as they are. */
SFTP_API uint32_t Sftp_PutDataAt(SftpHandle handle, const char* text, const char* remotePath,
                                 uint64_t offset);
/* ANSI path. */
SFTP_API uint32_t Sftp_PutDataLenAt(SftpHandle handle, const uint8_t* data, uint32_t length,
                                    const char* remotePath, uint64_t offset);

/* ---- Commands and listings ---- */

/* UTF-8. */
SFTP_API uint32_t Sftp_MakeDir(SftpHandle handle, const char* remotePath);
/* UTF-8. */
SFTP_API uint32_t Sftp_RemoveDir(SftpHandle handle, const char* remotePath);
/* UTF-8. */
SFTP_API uint32_t Sftp_DeleteFile(SftpHandle handle, const char* remotePath);
/* UTF-8. The new path comes first. */
SFTP_API uint32_t Sftp_Rename(SftpHandle handle, const char* newPath, const char* oldPath);
/* UTF-8. The answer is the ListItem event and property. */
SFTP_API uint32_t Sftp_RealPath(SftpHandle handle, const char* remotePath);
/* UTF-8. Names, with "/" behind directories, as ListItem events and property. */
SFTP_API uint32_t Sftp_ListNames(SftpHandle handle, const char* remotePath);
/* UTF-8. The server's long lines, as ListItem events and property. */
SFTP_API uint32_t Sftp_ListDir(SftpHandle handle, const char* remotePath);
/* UTF-8. Records as ListItems events; long lines as the ListItem property. */
SFTP_API uint32_t Sftp_ListAttributes(SftpHandle handle, const char* remotePath);
/* UTF-8. The answer is the Attributes event and the ListItem property. */
SFTP_API uint32_t Sftp_GetAttributes(SftpHandle handle, const char* remotePath, int followLinks);
/* UTF-8. A negative size or permissions, both ids negative or an OLE date 0.0 leave that
 * unchanged. Ids are set in pairs; a date left out is read from the file first. */
SFTP_API uint32_t Sftp_SetAttributes(SftpHandle handle, const char* remotePath, int64_t size,
                                     int32_t uid, int32_t gid, int32_t permissions,
                                     double accessTime, double modificationTime);
/* UTF-8 name. Sends an extended request of at most 256 KiB. What follows the id of an answer with
 * data, EXTENDED_REPLY or NAME, comes back as ExtendedReply. */
SFTP_API uint32_t Sftp_ExtendedCmd(SftpHandle handle, const char* name, const uint8_t* data,
                                   uint32_t length);

/* ---- Trees ---- */

/* Each raises LoopItem per item and one Done. A failed item raises LoopError and ends the tree
 * unless the callback clears its code. `maxLevel` is the depth, 1 for the directory's own entries
 * and 0 for no limit; directories at the last level, also behind links, are reported but not
 * opened. A name that is not one plain path component fails with SFTP_ERR_LOCAL_PATH. When LoopItem
 * rewrites the paths of a directory, its contents are taken from and put under the new paths.
 * After Sftp_Abort the tree ends whatever LoopError does, and nothing further is transferred,
 * created or deleted. */

/* ANSI. Follows links, but never opens a directory that the walk is inside of, by whatever route,
 * the root included: such an item is reported and not copied. What is no regular file or directory,
 * such as a device, fails as Sftp_GetFile does. A link to a directory whose target the server does
 * not tell by READLINK fails with SFTP_ERR_SERVER; a directory of which neither READLINK nor LSTAT
 * tells whether it is a link is taken as a directory, and copied inside the local one. */
SFTP_API uint32_t Sftp_GetFiles(SftpHandle handle, const char* localDirectory,
                                const char* remoteDirectory, uint16_t maxLevel);
/* ANSI. A missing local directory ends with Done(0). A remote subdirectory that exists already
 * raises LoopError: clear the code to upload into it. */
SFTP_API uint32_t Sftp_PutFiles(SftpHandle handle, const char* localDirectory,
                                const char* remoteDirectory, uint16_t maxLevel);
/* ANSI. Empties the directory. Links are removed, never followed. A directory is emptied only once
 * the server has shown it to be no link, by READLINK or, without that, by LSTAT; one of which
 * neither tells raises LoopError with SFTP_ERR_SERVER, and clearing the code leaves it as it is. */
SFTP_API uint32_t Sftp_DeleteFiles(SftpHandle handle, const char* remoteDirectory,
                                   uint16_t maxLevel);
/* ANSI. Only reports the items, and follows links as Sftp_GetFiles does. */
SFTP_API uint32_t Sftp_LoopFiles(SftpHandle handle, const char* remoteDirectory, uint16_t maxLevel);

/* ---- One remote file, read and written at offsets ---- */

/* ANSI. SFTP_OPEN_* flags. Other methods may be used while the file is open. */
SFTP_API uint32_t Sftp_RemoteOpen(SftpHandle handle, const char* remotePath, uint32_t flags);
/* RemoteData events tell how much arrived. The buffer may be NULL; it stays valid until Done. A
 * count of 0 does nothing and raises no Done. */
SFTP_API uint32_t Sftp_RemoteRead(SftpHandle handle, uint64_t offset, uint8_t* buffer,
                                  uint32_t count);
/* A length of 0 does nothing and raises no Done. */
SFTP_API uint32_t Sftp_RemoteWrite(SftpHandle handle, uint64_t offset, const uint8_t* data,
                                   uint32_t length);
/* Does nothing and raises no Done when no file is open. */
SFTP_API uint32_t Sftp_RemoteClose(SftpHandle handle);

#ifdef __cplusplus
}
#endif

#endif /* KESTORIN_SFTP_H */
