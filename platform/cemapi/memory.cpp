// The store's allocator: every buffer handed to a caller starts a chain; MAPIAllocateMore adds to
// a chain and MAPIFreeBuffer frees a whole chain at once.
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "cemapi.h"

namespace {

constexpr uint32_t kLive = 0x4D415049;  // marks a block this allocator handed out

struct alignas(16) Block {
  Block* more;  // the next block tied to the same first block
  uint32_t magic;
  uint32_t reserved;
};
static_assert(sizeof(Block) % 16 == 0, "data after the header stays aligned for any value");

std::mutex g_chains;

Block* HeaderOf(void* data) { return static_cast<Block*>(data) - 1; }

void* NewBlock(ULONG cb) {
  void* raw = malloc(sizeof(Block) + static_cast<size_t>(cb));
  if (!raw) return nullptr;
  Block* b = static_cast<Block*>(raw);
  b->more = nullptr;
  b->magic = kLive;
  b->reserved = 0;
  return b + 1;
}

}  // namespace

SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
  if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
  *lppBuffer = NewBlock(cbSize);
  return *lppBuffer ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
  if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
  *lppBuffer = nullptr;
  if (!lpObject || HeaderOf(lpObject)->magic != kLive) return MAPI_E_INVALID_PARAMETER;
  void* data = NewBlock(cbSize);
  if (!data) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::lock_guard<std::mutex> hold(g_chains);
  Block* parent = HeaderOf(lpObject);
  HeaderOf(data)->more = parent->more;
  parent->more = HeaderOf(data);
  *lppBuffer = data;
  return S_OK;
}

ULONG MAPIFreeBuffer(LPVOID lpBuffer) {
  if (!lpBuffer) return S_OK;
  Block* b = HeaderOf(lpBuffer);
  if (b->magic != kLive) return static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
  std::lock_guard<std::mutex> hold(g_chains);
  while (b) {
    Block* next = b->more;
    b->magic = 0;
    free(b);
    b = next;
  }
  return S_OK;
}

void FreeProws(LPSRowSet lpRows) {
  if (!lpRows) return;
  for (ULONG i = 0; i < lpRows->cRows; ++i) MAPIFreeBuffer(lpRows->aRow[i].lpProps);
  MAPIFreeBuffer(lpRows);
}
