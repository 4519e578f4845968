// The libcrypto 3 that is linked into the component: a private copy, so nothing that we do to its
// providers, error queue or global state reaches a libcrypto that the host process uses itself.
#pragma once

#include "Component/openssl/binding.h"

namespace kestorin {

// Its functions under the names and signatures of 1.0.2. The two FIPS entries are null.
BindingTable LinkedEntryPoints();

// Settles how it starts, before its first use. It loads its algorithms only when they are wanted.
void StartLinkedLibrary();
// Frees what it keeps for the calling thread, which it makes again on demand.
void ReleaseLinkedThreadState();
// Frees all of its state for good, including the hook by which an ending thread would call it.
void StopLinkedLibrary();

void ResetLinkedRandomMethod();

}  // namespace kestorin
