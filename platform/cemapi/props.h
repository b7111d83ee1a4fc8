// Property values between the caller's records (SPropValue) and the stored ones (Prop).
#pragma once
#include <vector>

#include "msgstore.h"

namespace cemapi {

// The most values one call can hand out: their buffer's size must fit the allocator's 32-bit count.
constexpr size_t kMaxValues = 0xFFFFFFFFu / sizeof(SPropValue) - 1;

// False when the value's type cannot be kept (multi-valued, objects, null) or its pointer is null.
bool FromSPropValue(const SPropValue& value, Prop* out);

// The values asked for by `tags` (all of `have` when tags is null), in one buffer the caller frees
// with MAPIFreeBuffer. A value not there comes back as PT_ERROR with MAPI_E_NOT_FOUND, and the
// result is then MAPI_W_ERRORS_RETURNED.
HRESULT MakePropArray(const std::vector<Prop>& have, const SPropTagArray* tags, ULONG* count, LPSPropValue* out);

// One table row with the given columns; its values are one buffer (row->lpProps).
HRESULT MakeRow(const std::vector<Prop>& have, const std::vector<ULONG>& columns, SRow* row);

// Small builders for computed properties.
Prop IntProp(ULONG tag, int64_t v);
Prop BinaryProp(ULONG tag, const std::vector<BYTE>& bytes);
Prop TextProp(ULONG tag, const std::u16string& text);

}  // namespace cemapi
