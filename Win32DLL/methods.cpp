// The exports that connect and that start operations.

#include "Win32DLL/arguments.h"

using namespace kestorin;

// Connect takes two variants that the C signature has no place for, so both go in as missing. A
// failure comes back as the result, and no exception crosses into the C caller, because Call turns
// what is thrown into a code.
uint32_t Sftp_Connect(SftpHandle handle) {
  return Call(handle, &CqelSFTPCom::Connect, MissingVariant(), MissingVariant());
}

uint32_t Sftp_Disconnect(SftpHandle handle) { return Call(handle, &CqelSFTPCom::Disconnect); }

// Waits for no turn: the thread that has it may be held up by a name server or a disk.
uint32_t Sftp_Abort(SftpHandle handle) {
  // Going round Call means that its null check has to be repeated here. It also means that no
  // shared reference is taken, so the caller must keep the component from being destroyed until
  // this returns.
  if (!handle) return SFTP_ERR_NULL_HANDLE;
  static_cast<CqelSFTPCom*>(handle)->Abort();
  return SFTP_OK;
}

// The local path comes first in both directions, so here the destination precedes the source. Both
// are strings, and swapping them would still compile. A null path is turned into empty text rather
// than refused at this level.
uint32_t Sftp_GetFile(SftpHandle handle, const char* localPath, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::GetFile, Utf8(localPath), Utf8(remotePath));
}

uint32_t Sftp_PutFile(SftpHandle handle, const char* localPath, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::PutFile, Utf8(localPath), Utf8(remotePath));
}

// These paths are read in the ANSI code page, unlike those of Sftp_PutFile. With code page 1252
// the single byte E9 is a valid é here, while Utf8 refuses it with SFTP_ERR_INVALID_ARGUMENT.
// Exchanging the two conversions would change which file a non-ASCII path names.
uint32_t Sftp_AppendFile(SftpHandle handle, const char* localPath, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::AppendFile, Ansi(localPath), Ansi(remotePath));
}

uint32_t Sftp_GetFileAt(SftpHandle handle, const char* localPath, const char* remotePath,
                        uint64_t offset, uint32_t size) {
  return Call(handle, &CqelSFTPCom::GetFileAt, Ansi(localPath), Ansi(remotePath), offset, size);
}

uint32_t Sftp_PutFileAt(SftpHandle handle, const char* localPath, const char* remotePath,
                        uint64_t offset) {
  return Call(handle, &CqelSFTPCom::PutFileAt, Ansi(localPath), Ansi(remotePath), offset);
}

uint32_t Sftp_GetData(SftpHandle handle, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::GetData, Utf8(remotePath));
}

uint32_t Sftp_GetDataAt(SftpHandle handle, const char* remotePath, uint64_t offset, uint32_t size) {
  return Call(handle, &CqelSFTPCom::GetDataAt, Ansi(remotePath), offset, size);
}

uint32_t Sftp_GetDataToBuffer(SftpHandle handle, const char* remotePath, uint8_t* buffer,
                              uint32_t* size) {
  // The pointer is tested before it is read. A null buffer passes if the room is 0, but with *size
  // at 100 it is refused before the component is entered.
  if (!size || (!buffer && *size > 0)) return InvalidArgument(handle);
  // The target carries both the room, read from *size now, and the pointer itself, so buffer and
  // size must stay valid while the component works with them.
  return Call(handle, &CqelSFTPCom::GetDataToBuffer, Ansi(remotePath),
              MemoryTarget{{buffer, *size}, size});
}

uint32_t Sftp_GetDataToBufferAt(SftpHandle handle, const char* remotePath, uint64_t offset,
                                uint8_t* buffer, uint32_t* size) {
  if (!size || (!buffer && *size > 0)) return InvalidArgument(handle);
  return Call(handle, &CqelSFTPCom::GetDataToBufferAt, Ansi(remotePath), offset,
              MemoryTarget{{buffer, *size}, size});
}

// The text ends at its first zero byte and must be well-formed UTF-8. Data that may hold zeros or
// other encodings belongs in Sftp_PutDataLen, which passes its bytes on without a conversion.
uint32_t Sftp_PutData(SftpHandle handle, const char* text, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::PutData, Utf8(text), Utf8(remotePath));
}

uint32_t Sftp_PutDataLen(SftpHandle handle, const uint8_t* data, uint32_t length,
                         const char* remotePath) {
  // Null data with length 0 is accepted and becomes an empty span. Null with a length is stopped
  // here, before a span is made over memory that does not exist.
  if (!data && length > 0) return InvalidArgument(handle);
  return Call(handle, &CqelSFTPCom::PutDataLen, Bytes(data, length), Utf8(remotePath));
}

uint32_t Sftp_AppendData(SftpHandle handle, const char* text, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::AppendData, Ansi(text), Ansi(remotePath));
}

uint32_t Sftp_AppendDataLen(SftpHandle handle, const uint8_t* data, uint32_t length,
                            const char* remotePath) {
  if (!data && length > 0) return InvalidArgument(handle);
  return Call(handle, &CqelSFTPCom::AppendDataLen, Bytes(data, length), Ansi(remotePath));
}

uint32_t Sftp_PutDataAt(SftpHandle handle, const char* text, const char* remotePath,
                        uint64_t offset) {
  // Unlike Sftp_PutData, this converts nothing: the characters go on as raw bytes without the
  // terminator, so "abc" is 3 bytes. Null is replaced by "" first, because a string view cannot be
  // made from a null pointer.
  return Call(handle, &CqelSFTPCom::PutDataAt, AsBytes(text ? text : ""), Ansi(remotePath), offset);
}

uint32_t Sftp_PutDataLenAt(SftpHandle handle, const uint8_t* data, uint32_t length,
                           const char* remotePath, uint64_t offset) {
  if (!data && length > 0) return InvalidArgument(handle);
  // The same component method serves the text form above; the two exports differ in how the length
  // is found.
  return Call(handle, &CqelSFTPCom::PutDataAt, Bytes(data, length), Ansi(remotePath), offset);
}

uint32_t Sftp_MakeDir(SftpHandle handle, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::MakeDir, Utf8(remotePath));
}

uint32_t Sftp_RemoveDir(SftpHandle handle, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::RemoveDir, Utf8(remotePath));
}

uint32_t Sftp_DeleteFile(SftpHandle handle, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::DeleteFile, Utf8(remotePath));
}

// The new path comes before the old one, the reverse of rename() in C. Both are strings, so a
// swapped call compiles and renames the wrong way round.
uint32_t Sftp_Rename(SftpHandle handle, const char* newPath, const char* oldPath) {
  return Call(handle, &CqelSFTPCom::Rename, Utf8(newPath), Utf8(oldPath));
}

uint32_t Sftp_RealPath(SftpHandle handle, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::RealPath, Utf8(remotePath));
}

uint32_t Sftp_ListNames(SftpHandle handle, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::ListNames, Utf8(remotePath));
}

uint32_t Sftp_ListDir(SftpHandle handle, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::ListDir, Utf8(remotePath));
}

uint32_t Sftp_ListAttributes(SftpHandle handle, const char* remotePath) {
  return Call(handle, &CqelSFTPCom::ListAttributes, Utf8(remotePath));
}

uint32_t Sftp_GetAttributes(SftpHandle handle, const char* remotePath, int followLinks) {
  return Call(handle, &CqelSFTPCom::GetAttributes, Utf8(remotePath), followLinks != 0);
}

// A negative size, uid, gid or permissions means "not given", and zero is a real value: size 0 is
// passed on as a size of 0.
uint32_t Sftp_SetAttributes(SftpHandle handle, const char* remotePath, int64_t size, int32_t uid,
                            int32_t gid, int32_t permissions, double accessTime,
                            double modificationTime) {
  // The value travels as unsigned and is cast back with its bits unchanged, so a low half of
  // 0xC0000000 becomes -1073741824 in the variant. A 64-bit size needs two such variants: 5 GiB,
  // 0x140000000, is split into low 0x40000000 and high 1.
  const auto number = [](bool given, uint32_t value) {
    return given ? Int32Variant(static_cast<int32_t>(value)) : MissingVariant();
  };
  // SFTP version 3 has one flag for uid and gid together, so both are passed or neither is. With
  // uid 1000 and gid -1, the gid goes along as the number -1.
  const bool owner = uid >= 0 || gid >= 0;
  return Call(handle, &CqelSFTPCom::SetAttributes, Utf8(remotePath),
              number(size >= 0, LowPart(size)), number(size >= 0, HighPart(size)),
              number(owner, uid), number(owner, gid), number(permissions >= 0, permissions),
              DateVariant(accessTime), DateVariant(modificationTime));
}

uint32_t Sftp_ExtendedCmd(SftpHandle handle, const char* name, const uint8_t* data,
                          uint32_t length) {
  if (!data && length > 0) return InvalidArgument(handle);
  return Call(handle, &CqelSFTPCom::ExtendedCmd, Utf8(name), Bytes(data, length));
}

uint32_t Sftp_GetFiles(SftpHandle handle, const char* localDirectory, const char* remoteDirectory,
                       uint16_t maxLevel) {
  // The cast keeps the 16 bits, so levels above 32767 arrive as negative numbers: 65535 becomes
  // -1.
  return Call(handle, &CqelSFTPCom::GetFiles, Ansi(localDirectory), Ansi(remoteDirectory),
              Int16Variant(static_cast<int16_t>(maxLevel)));
}

uint32_t Sftp_PutFiles(SftpHandle handle, const char* localDirectory, const char* remoteDirectory,
                       uint16_t maxLevel) {
  return Call(handle, &CqelSFTPCom::PutFiles, Ansi(localDirectory), Ansi(remoteDirectory),
              Int16Variant(static_cast<int16_t>(maxLevel)));
}

uint32_t Sftp_DeleteFiles(SftpHandle handle, const char* remoteDirectory, uint16_t maxLevel) {
  return Call(handle, &CqelSFTPCom::DeleteFiles, Ansi(remoteDirectory),
              Int16Variant(static_cast<int16_t>(maxLevel)));
}

uint32_t Sftp_LoopFiles(SftpHandle handle, const char* remoteDirectory, uint16_t maxLevel) {
  return Call(handle, &CqelSFTPCom::LoopFiles, Ansi(remoteDirectory),
              Int16Variant(static_cast<int16_t>(maxLevel)));
}

// Sftp_RemoteRead, Sftp_RemoteWrite and Sftp_RemoteClose take no path or file handle, so the open
// file is state of the component, and this call has to come before them.
uint32_t Sftp_RemoteOpen(SftpHandle handle, const char* remotePath, uint32_t flags) {
  return Call(handle, &CqelSFTPCom::RemoteOpen, Ansi(remotePath), flags);
}

uint32_t Sftp_RemoteRead(SftpHandle handle, uint64_t offset, uint8_t* buffer, uint32_t count) {
  return Call(handle, &CqelSFTPCom::RemoteRead, offset, buffer, count);
}

uint32_t Sftp_RemoteWrite(SftpHandle handle, uint64_t offset, const uint8_t* data,
                          uint32_t length) {
  if (!data && length > 0) return InvalidArgument(handle);
  // The component takes the data before the offset, the other way round from the export.
  return Call(handle, &CqelSFTPCom::RemoteWrite, Bytes(data, length), offset);
}

uint32_t Sftp_RemoteClose(SftpHandle handle) { return Call(handle, &CqelSFTPCom::RemoteClose); }
