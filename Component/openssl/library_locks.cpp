#include "Component/openssl/library_locks.h"

#include <memory>

namespace kestorin {
namespace {

// As in the library's crypto.h.
constexpr int kLock = 1;
// More than any version has had; a larger number is not to be believed.
constexpr int kMaxLocks = 1024;

using LockingCallback = void (*)(int mode, int type, const char* file, int line);

struct Lender {
  LockingCallback (*getCallback)() = nullptr;
  void (*setCallback)(LockingCallback) = nullptr;
  std::unique_ptr<std::mutex[]> locks;
  int count = 0;
};

// Written only while no thread is inside the library, so the callback reads it without a lock.
Lender lender;

void LockOrUnlock(int mode, int type, const char*, int) {
  if (type < 0 || type >= lender.count) return;
  if (mode & kLock) {
    lender.locks[type].lock();
  } else {
    lender.locks[type].unlock();
  }
}

}  // namespace

// The thread-id callback is left alone: the library's default (the address of errno, or the
// thread's id on Windows) is distinct for each thread, and once set that callback cannot be unset,
// so the library would go on calling into us after we were unloaded.
void LendLocks(HMODULE library) {
  const auto numLocks = FindExport<int()>(library, "CRYPTO_num_locks");
  const auto getCallback = FindExport<LockingCallback()>(library, "CRYPTO_get_locking_callback");
  const auto setCallback =
      FindExport<void(LockingCallback)>(library, "CRYPTO_set_locking_callback");
  if (!numLocks || !getCallback || !setCallback || getCallback()) return;
  const int count = numLocks();
  if (count <= 0 || count > kMaxLocks) return;
  lender.locks = std::make_unique<std::mutex[]>(count);
  lender.count = count;
  lender.getCallback = getCallback;
  lender.setCallback = setCallback;
  setCallback(LockOrUnlock);
}

void TakeBackLocks() {
  if (lender.setCallback && lender.getCallback() == LockOrUnlock) lender.setCallback(nullptr);
  lender = {};
}

}  // namespace kestorin
