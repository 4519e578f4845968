// The start of every unit test program, which has no library entry point to bind libcrypto for it.
#include <gmock/gmock.h>

#include "Component/openssl/library.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (kestorin::BindOpenSSL(nullptr) != 0) return EXIT_FAILURE;
  return RUN_ALL_TESTS();
}
