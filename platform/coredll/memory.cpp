// The local heap: LocalAlloc, LocalReAlloc, LocalFree, LocalSize.
//
// Every block handed out is recorded with its requested size, so LocalSize answers exactly and a handle
// that is not a live block (never allocated, or already freed) fails with ERROR_INVALID_HANDLE instead of
// corrupting the host's heap. LMEM_MOVEABLE memory is kept fixed: the handle is the block's address, which
// is also what the device's own programs may treat it as once locked, and nothing here ever moves a block
// behind its owner's back. Allocations consult the fault injection so failure paths can be walked.
#include <malloc.h>
#include <sys/mman.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "internal.h"
#include "windows.h"

namespace {

constexpr UINT kModify = 0x0080;             // LMEM_MODIFY: change attributes only (LocalReAlloc)
constexpr UINT kObsolete = 0x0010 | 0x0020 | 0x0F00;  // NOCOMPACT, NODISCARD, DISCARDABLE: ignored
constexpr UINT kAllocFlags = LMEM_MOVEABLE | LMEM_ZEROINIT | kObsolete;
// Far beyond anything the device's 32-bit address space could hold; refusing such sizes early keeps absurd
// requests (a negative length cast to a size, an overflowed product) away from the host allocator.
constexpr SIZE_T kMaxBlock = SIZE_T(1) << 36;

std::mutex g_lock;
std::unordered_map<void*, SIZE_T>& Blocks() {
  static auto* blocks = new std::unordered_map<void*, SIZE_T>();  // outlives every static destructor
  return *blocks;
}

HLOCAL Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// The armed error, or the platform's out-of-memory code when the test armed none.
bool InjectedFailure() {
  if (!coredll::FaultShouldFail(qrt::Fault::Alloc)) return false;
  DWORD error = coredll::FaultError(qrt::Fault::Alloc);
  SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
  return true;
}

// A document-sized block is touched page by page right after it is allocated (a file read into it, a
// conversion written into it); asking for huge pages on its aligned inside turns hundreds of
// thousands of page faults into a few hundred. Only advice: where the host has none, nothing changes.
constexpr SIZE_T kHugeFrom = SIZE_T(4) << 20;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
void AdviseHuge(void* p, SIZE_T size) {
#ifdef MADV_HUGEPAGE
  if (size < kHugeFrom) return;
  uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

bool Record(void* p, SIZE_T size) {
  try {
    std::lock_guard<std::mutex> hold(g_lock);
    Blocks()[p] = size;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (uFlags & ~kAllocFlags) return Fail(ERROR_INVALID_PARAMETER);
  if (InjectedFailure()) return nullptr;
  if (uBytes > kMaxBlock) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // A zero-byte block is still a distinct live block the caller must free.
  const SIZE_T real = uBytes ? uBytes : 1;
  void* p = (uFlags & LMEM_ZEROINIT) ? calloc(1, real) : malloc(real);
  if (!p) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  AdviseHuge(p, real);
  if (!Record(p, uBytes)) {
    free(p);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return p;
}

// Without LMEM_MOVEABLE a block may only change size in place: shrinking always succeeds, growing only
// while the block's real extent allows it. With LMEM_MOVEABLE it may move. LMEM_ZEROINIT clears the
// bytes a block gains. On failure the old block stays valid and untouched.
extern "C" HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  if (uFlags & ~(kAllocFlags | kModify)) return Fail(ERROR_INVALID_PARAMETER);
  std::unique_lock<std::mutex> hold(g_lock);
  auto it = hMem ? Blocks().find(hMem) : Blocks().end();
  if (it == Blocks().end()) return Fail(ERROR_INVALID_HANDLE);
  if (uFlags & kModify) {
    // A fixed block cannot be made moveable; there are no other attributes to change.
    if (uFlags & LMEM_MOVEABLE) return Fail(ERROR_INVALID_PARAMETER);
    return hMem;
  }
  const SIZE_T old = it->second;
  if (uBytes <= old) {
    it->second = uBytes;
    return hMem;
  }
  if (uBytes > kMaxBlock) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (InjectedFailure()) return nullptr;
  if (uBytes <= malloc_usable_size(hMem)) {
    if (uFlags & LMEM_ZEROINIT) memset(static_cast<char*>(hMem) + old, 0, uBytes - old);
    it->second = uBytes;
    return hMem;
  }
  if (!(uFlags & LMEM_MOVEABLE)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // Take the record out as a node first: once realloc has moved the block, putting the node back under
  // the new address allocates nothing and so cannot fail.
  auto node = Blocks().extract(it);
  void* moved = realloc(hMem, uBytes);
  if (!moved) {
    Blocks().insert(std::move(node));
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (uFlags & LMEM_ZEROINIT) memset(static_cast<char*>(moved) + old, 0, uBytes - old);
  node.key() = moved;
  node.mapped() = uBytes;
  Blocks().insert(std::move(node));
  return moved;
}

// NULL on success; the handle itself when it is not a live block.
extern "C" HLOCAL LocalFree(HLOCAL hMem) {
  if (!hMem) return nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = Blocks().find(hMem);
    if (it == Blocks().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
    Blocks().erase(it);
  }
  free(hMem);
  return nullptr;
}

extern "C" SIZE_T LocalSize(HLOCAL hMem) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = hMem ? Blocks().find(hMem) : Blocks().end();
  if (it == Blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second;
}
