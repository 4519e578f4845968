// Gives the crypto library a fixed stream of "random" bytes, so that a run can be repeated.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <algorithm>
#include <random>

namespace {

int NextBytes(unsigned char* bytes, int count) {
  static std::mt19937 generator;
  std::generate_n(bytes, count, std::ref(generator));
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static constexpr RAND_METHOD kMethod{nullptr, NextBytes, nullptr, nullptr, NextBytes, nullptr};
  OSSL_LIB_CTX_get0_global_default();  // Or a run that never needs it leaks as the library ends.
  RAND_set_rand_method(&kMethod);
  return 0;
}
