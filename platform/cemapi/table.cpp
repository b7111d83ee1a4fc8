// A table: a snapshot of rows taken when the table was made, read from a cursor.
#include <cstring>

#include "objects.h"
#include "props.h"

namespace cemapi {

#define TBLSTAT_COMPLETE 0
#define TBLTYPE_SNAPSHOT 0

HRESULT STDMETHODCALLTYPE Table::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IMAPITable) return E_NOINTERFACE;
  *ppv = static_cast<IMAPITable*>(this);
  AddRef();
  return S_OK;
}

// The rows are complete from construction and nothing is loaded later, so both answers are
// constants.
HRESULT STDMETHODCALLTYPE Table::GetStatus(ULONG* status, ULONG* type) {
  if (!status || !type) return MAPI_E_INVALID_PARAMETER;
  *status = TBLSTAT_COMPLETE;
  *type = TBLTYPE_SNAPSHOT;
  return S_OK;
}

// Replaces only the list of tags. The rows keep all the properties they were made with, so a
// column outside the initial set can still be asked for, and the cursor stays where it is.
HRESULT STDMETHODCALLTYPE Table::SetColumns(LPSPropTagArray tags, ULONG) {
  // The upper limit keeps the single value buffer that MakeRow allocates for a row within the
  // allocator's 32-bit size.
  if (!tags || tags->cValues == 0 || tags->cValues > kMaxValues) return MAPI_E_INVALID_PARAMETER;
  columns_.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Table::QueryColumns(ULONG, LPSPropTagArray* tags) {
  if (!tags) return MAPI_E_INVALID_PARAMETER;
  *tags = nullptr;
  void* buf = nullptr;
  // Room for at least one tag is allocated even when there are no columns; cValues still reports
  // the true count.
  if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(columns_.size() ? columns_.size() : 1)), &buf) != S_OK)
    return MAPI_E_NOT_ENOUGH_MEMORY;
  LPSPropTagArray out = static_cast<LPSPropTagArray>(buf);
  out->cValues = static_cast<ULONG>(columns_.size());
  ULONG* slots = out->aulPropTag;
  for (size_t i = 0; i < columns_.size(); ++i) slots[i] = columns_[i];
  *tags = out;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Table::GetRowCount(ULONG, ULONG* count) {
  if (!count) return MAPI_E_INVALID_PARAMETER;
  *count = static_cast<ULONG>(rows_.size());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Table::SeekRow(BOOKMARK origin, LONG rows, LONG* sought) {
  // Wider than LONG, so adding `rows` to the base cannot overflow before the clamping below.
  long long base;
  if (origin == BOOKMARK_BEGINNING)
    base = 0;
  else if (origin == BOOKMARK_CURRENT)
    base = static_cast<long long>(cursor_);
  else if (origin == BOOKMARK_END)
    base = static_cast<long long>(rows_.size());
  else
    return MAPI_E_INVALID_PARAMETER;
  long long target = base + rows;
  if (target < 0) target = 0;
  if (target > static_cast<long long>(rows_.size())) target = static_cast<long long>(rows_.size());
  // Reports the distance really moved, negative when backward. With 10 rows, the cursor at 8 and a
  // request for +5, the target 13 is clamped to 10 and 2 is reported.
  if (sought) *sought = static_cast<LONG>(target - base);
  cursor_ = static_cast<size_t>(target);
  return S_OK;
}

// The position is the fraction num/den; den is at least 1, so a caller can divide by it for an
// empty table too.
HRESULT STDMETHODCALLTYPE Table::QueryPosition(ULONG* row, ULONG* num, ULONG* den) {
  if (!row || !num || !den) return MAPI_E_INVALID_PARAMETER;
  *row = static_cast<ULONG>(cursor_);
  *num = static_cast<ULONG>(cursor_);
  *den = static_cast<ULONG>(rows_.size() ? rows_.size() : 1);
  return S_OK;
}

// Forward from the cursor for a positive count, backward (rows keep table order) for a negative
// one; past the end the set is empty, which is how a reader learns it has seen every row.
HRESULT STDMETHODCALLTYPE Table::QueryRows(LONG count, ULONG flags, LPSRowSet* rows) {
  if (!rows) return MAPI_E_INVALID_PARAMETER;
  *rows = nullptr;
  if (count == 0) return MAPI_E_INVALID_PARAMETER;
  size_t first, last;
  if (count > 0) {
    first = cursor_;
    last = std::min(rows_.size(), cursor_ + static_cast<size_t>(count));
  } else {
    // Widened before the sign is changed, because the most negative LONG has no positive
    // counterpart. With the cursor at 3 and a count of -5, back is 5 and the rows read are 0 to 2.
    size_t back = static_cast<size_t>(-static_cast<long long>(count));
    first = cursor_ > back ? cursor_ - back : 0;
    last = cursor_;
  }
  size_t n = last - first;
  void* buf = nullptr;
  if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(n ? n : 1)), &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
  LPSRowSet set = static_cast<LPSRowSet>(buf);
  // cRows counts only finished rows. If MakeRow fails part way, FreeProws then releases just those
  // rows and the set itself, and never reads an entry that was not filled in.
  set->cRows = 0;
  SRow* out = set->aRow;
  for (size_t i = 0; i < n; ++i) {
    HRESULT hr = MakeRow(rows_[first + i], columns_, &out[i]);
    if (FAILED(hr)) {
      FreeProws(set);
      return hr;
    }
    set->cRows = static_cast<ULONG>(i + 1);
  }
  // A backward read leaves the cursor on the first row returned, so the next backward read
  // continues above it. An error return earlier leaves the cursor unmoved.
  if (!(flags & TBL_NOADVANCE)) cursor_ = count > 0 ? last : first;
  *rows = set;
  return S_OK;
}

}  // namespace cemapi
