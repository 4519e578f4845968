# libcrypto is linked in on Linux as on Windows. A shared one would have its configuration,
# providers and error queue in common with the host application.
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

if(WIN32)
  # What a static libcrypto needs of the system.
  target_link_libraries(OpenSSL::Crypto INTERFACE ws2_32 crypt32 advapi32 user32)
endif()
