// The client's side of the Security Support Provider Interface, with the packages "Kerberos" and
// "NTLM". On Linux it is an adapter over the system's GSS-API library, loaded at the first need.
#pragma once

#include "Platform/base.h"

#ifdef _WIN32

#define SECURITY_WIN32
#include <security.h>

#else

using SECURITY_STATUS = LONG;

struct SecHandle {
  void* object;
  const void* package;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;
using TimeStamp = LONGLONG;

struct SecBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  void* pvBuffer;
};

struct SecBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  SecBuffer* pBuffers;
};

struct SecPkgCredentials_NamesA {
  char* sUserName;
};

struct SecPkgContext_Sizes {
  ULONG cbMaxSignature;
};

inline constexpr SECURITY_STATUS SEC_E_OK = 0;
inline constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
inline constexpr auto SEC_E_INSUFFICIENT_MEMORY = static_cast<SECURITY_STATUS>(0x80090300);
inline constexpr auto SEC_E_UNSUPPORTED_FUNCTION = static_cast<SECURITY_STATUS>(0x80090302);
inline constexpr auto SEC_E_TARGET_UNKNOWN = static_cast<SECURITY_STATUS>(0x80090303);
inline constexpr auto SEC_E_INTERNAL_ERROR = static_cast<SECURITY_STATUS>(0x80090304);
inline constexpr auto SEC_E_SECPKG_NOT_FOUND = static_cast<SECURITY_STATUS>(0x80090305);
inline constexpr auto SEC_E_INVALID_TOKEN = static_cast<SECURITY_STATUS>(0x80090308);
inline constexpr auto SEC_E_NO_CREDENTIALS = static_cast<SECURITY_STATUS>(0x8009030E);
inline constexpr auto SEC_E_BUFFER_TOO_SMALL = static_cast<SECURITY_STATUS>(0x80090321);

inline constexpr ULONG SECBUFFER_VERSION = 0;
inline constexpr ULONG SECBUFFER_DATA = 1;
inline constexpr ULONG SECBUFFER_TOKEN = 2;
inline constexpr ULONG SECPKG_CRED_OUTBOUND = 2;
inline constexpr ULONG SECPKG_CRED_ATTR_NAMES = 1;
inline constexpr ULONG SECPKG_ATTR_SIZES = 0;
inline constexpr ULONG SECURITY_NATIVE_DREP = 0x10;
inline constexpr ULONG ISC_REQ_MUTUAL_AUTH = 0x2;
inline constexpr ULONG ISC_REQ_CONFIDENTIALITY = 0x10;
inline constexpr ULONG ISC_REQ_INTEGRITY = 0x10000;

// Credentials are always the user's default ones; expiry times and attributes are not reported.
extern "C" {
KESTORIN_PLATFORM_API SECURITY_STATUS AcquireCredentialsHandleA(
    char* principal, char* package, ULONG use, void* logon, void* authenticationData,
    void* keyFunction, void* keyArgument, CredHandle* credentials, TimeStamp* expiry);
KESTORIN_PLATFORM_API SECURITY_STATUS QueryCredentialsAttributesA(CredHandle* credentials,
                                                                  ULONG attribute, void* result);
KESTORIN_PLATFORM_API SECURITY_STATUS FreeCredentialsHandle(CredHandle* credentials);

// `target` is "service/host" or null, and the caller provides the room for the output token.
// There is a context to delete once a first step has succeeded.
KESTORIN_PLATFORM_API SECURITY_STATUS InitializeSecurityContextA(
    CredHandle* credentials, CtxtHandle* context, char* target, ULONG requirements, ULONG reserved1,
    ULONG representation, SecBufferDesc* input, ULONG reserved2, CtxtHandle* newContext,
    SecBufferDesc* output, ULONG* attributes, TimeStamp* expiry);
KESTORIN_PLATFORM_API SECURITY_STATUS QueryContextAttributesA(CtxtHandle* context, ULONG attribute,
                                                              void* result);
KESTORIN_PLATFORM_API SECURITY_STATUS MakeSignature(CtxtHandle* context, ULONG quality,
                                                    SecBufferDesc* message, ULONG sequence);
KESTORIN_PLATFORM_API SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context);

KESTORIN_PLATFORM_API SECURITY_STATUS FreeContextBuffer(void* buffer);
}

#endif
