// The names of the crypto library's objects, for headers that only pass pointers to them.
#pragma once

#include <openssl/ec.h>
#include <openssl/types.h>
