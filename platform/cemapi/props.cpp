// Property values: taking them from callers, handing them out in the store's buffers.
#include "props.h"

#include <cstring>

namespace cemapi {
namespace {

// Fills v from p; pointers go into buffers tied to `parent`.
HRESULT Fill(const Prop& p, ULONG wantedTag, SPropValue* v, void* parent) {
  v->ulPropTag = p.tag;
  v->dwAlignPad = 0;
  // The whole union is cleared because most cases write only part of it. A PT_BOOLEAN sets two
  // bytes, and the rest would otherwise keep whatever the buffer held.
  memset(&v->Value, 0, sizeof(v->Value));
  ULONG type = PROP_TYPE(p.tag);
  ULONG wanted = PROP_TYPE(wantedTag);
  // PT_UNSPECIFIED accepts whatever type is stored. Any other type must match exactly: asking for
  // PT_STRING8 when the text is stored as PT_UNICODE gives an error value, not a conversion.
  if (wanted != PT_UNSPECIFIED && wanted != type) {
    v->ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(wantedTag));
    v->Value.err = MAPI_E_INVALID_TYPE;
    // This is a warning and not a failure code, so FAILED is false for it and FillAll goes on with
    // the next tag.
    return MAPI_W_ERRORS_RETURNED;
  }
  switch (type) {
    case PT_I2: v->Value.i = static_cast<short>(p.i); break;
    case PT_LONG: v->Value.l = static_cast<LONG>(p.i); break;
    case PT_BOOLEAN: v->Value.b = static_cast<unsigned short>(p.i != 0); break;
    case PT_ERROR: v->Value.err = static_cast<SCODE>(p.i); break;
    case PT_I8: case PT_CURRENCY: v->Value.li.QuadPart = p.i; break;
    case PT_SYSTIME:
      v->Value.ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(p.i));
      // The count is split into two 32-bit halves: 0x0000000100000002 gives low 2 and high 1.
      v->Value.ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(p.i) >> 32);
      break;
    case PT_R4: v->Value.flt = static_cast<float>(p.r); break;
    case PT_DOUBLE: case PT_APPTIME: v->Value.dbl = p.r; break;
    case PT_UNICODE: {
      std::u16string t = PropText(p);
      void* buf = nullptr;
      // The size is in bytes and includes the terminator, so "Hi" takes 6. Memory from
      // MAPIAllocateMore belongs to parent and goes when parent is freed, so it must not be freed
      // separately.
      if (MAPIAllocateMore(static_cast<ULONG>((t.size() + 1) * 2), parent, &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
      memcpy(buf, t.c_str(), (t.size() + 1) * 2);
      v->Value.lpszW = static_cast<LPWSTR>(buf);
      break;
    }
    case PT_STRING8: {
      void* buf = nullptr;
      if (MAPIAllocateMore(static_cast<ULONG>(p.bytes.size() + 1), parent, &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
      if (!p.bytes.empty()) memcpy(buf, p.bytes.data(), p.bytes.size());
      static_cast<char*>(buf)[p.bytes.size()] = 0;
      v->Value.lpszA = static_cast<char*>(buf);
      break;
    }
    case PT_CLSID: {
      void* buf = nullptr;
      if (MAPIAllocateMore(sizeof(GUID), parent, &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
      // Cleared first because fewer than 16 bytes may be stored; the rest of the GUID is then
      // zero. Longer values are cut by the min below.
      memset(buf, 0, sizeof(GUID));
      memcpy(buf, p.bytes.data(), std::min(p.bytes.size(), sizeof(GUID)));
      v->Value.lpguid = static_cast<GUID*>(buf);
      break;
    }
    default: {  // PT_BINARY
      void* buf = nullptr;
      if (MAPIAllocateMore(static_cast<ULONG>(p.bytes.size()), parent, &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
      if (!p.bytes.empty()) memcpy(buf, p.bytes.data(), p.bytes.size());
      // The length travels in cb, so zero bytes inside the value survive and no terminator is
      // added.
      v->Value.bin.cb = static_cast<ULONG>(p.bytes.size());
      v->Value.bin.lpb = static_cast<LPBYTE>(buf);
      break;
    }
  }
  return S_OK;
}

// Writes one value per tag, in tag order. With three tags and the second missing, values 0 and 2
// are filled, value 1 is a PT_ERROR with the same property id, and the result is
// MAPI_W_ERRORS_RETURNED. Later successes do not reset that warning.
HRESULT FillAll(const std::vector<Prop>& have, const std::vector<ULONG>& tags, LPSPropValue values, void* parent) {
  HRESULT result = S_OK;
  for (size_t i = 0; i < tags.size(); ++i) {
    const Prop* p = FindProp(have, tags[i]);
    if (!p) {
      values[i].ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tags[i]));
      values[i].dwAlignPad = 0;
      values[i].Value.err = MAPI_E_NOT_FOUND;
      result = MAPI_W_ERRORS_RETURNED;
      continue;
    }
    HRESULT hr = Fill(*p, tags[i], &values[i], parent);
    // The values after this one are still unset, so the caller must drop the buffer and not read
    // it.
    if (FAILED(hr)) return hr;
    if (hr != S_OK) result = hr;
  }
  return result;
}

}  // namespace

// The value is built in a local Prop and moved out at the end, so *out is unchanged when the
// answer is false.
bool FromSPropValue(const SPropValue& value, Prop* out) {
  Prop p;
  p.tag = value.ulPropTag;
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_I2: p.i = value.Value.i; break;
    case PT_LONG: p.i = value.Value.l; break;
    case PT_BOOLEAN: p.i = value.Value.b != 0; break;
    case PT_ERROR: p.i = value.Value.err; break;
    case PT_I8: case PT_CURRENCY: p.i = value.Value.li.QuadPart; break;
    case PT_SYSTIME:
      // The high half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined.
      p.i = static_cast<int64_t>((static_cast<uint64_t>(value.Value.ft.dwHighDateTime) << 32) |
                                 value.Value.ft.dwLowDateTime);
      break;
    case PT_R4: p.r = value.Value.flt; break;
    case PT_DOUBLE: case PT_APPTIME: p.r = value.Value.dbl; break;
    case PT_UNICODE: {
      if (!value.Value.lpszW) return false;
      size_t n = 0;
      while (value.Value.lpszW[n]) ++n;
      // The range covers n units, so 2n bytes are stored, without the terminator.
      p.bytes.assign(reinterpret_cast<const BYTE*>(value.Value.lpszW),
                     reinterpret_cast<const BYTE*>(value.Value.lpszW + n));
      break;
    }
    case PT_STRING8: {
      if (!value.Value.lpszA) return false;
      p.bytes.assign(value.Value.lpszA, value.Value.lpszA + strlen(value.Value.lpszA));
      break;
    }
    case PT_CLSID: {
      if (!value.Value.lpguid) return false;
      const BYTE* g = reinterpret_cast<const BYTE*>(value.Value.lpguid);
      p.bytes.assign(g, g + sizeof(GUID));
      break;
    }
    case PT_BINARY: {
      // A null pointer is accepted with a count of 0 and gives an empty value.
      if (value.Value.bin.cb && !value.Value.bin.lpb) return false;
      p.bytes.assign(value.Value.bin.lpb, value.Value.bin.lpb + value.Value.bin.cb);
      break;
    }
    default:
      // Types without a case above, such as PT_UNSPECIFIED, are refused here.
      return false;
  }
  *out = std::move(p);
  return true;
}

// Without tags, the answer holds the properties in have, in their stored order.
HRESULT MakePropArray(const std::vector<Prop>& have, const SPropTagArray* tags, ULONG* count, LPSPropValue* out) {
  if (!count || !out) return MAPI_E_INVALID_PARAMETER;
  *count = 0;
  *out = nullptr;
  std::vector<ULONG> wanted;
  if (tags) {
    // Order and repeats are kept, so the caller can match values to tags by index.
    wanted.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  } else {
    for (const Prop& p : have) wanted.push_back(p.tag);
  }
  // The limit is checked before the byte size is worked out and narrowed to ULONG.
  if (wanted.size() > kMaxValues) return MAPI_E_INVALID_PARAMETER;
  void* buf = nullptr;
  // At least one value's room, so that an empty answer is still a buffer the caller can free.
  size_t n = wanted.empty() ? 1 : wanted.size();
  if (MAPIAllocateBuffer(static_cast<ULONG>(n * sizeof(SPropValue)), &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
  LPSPropValue values = static_cast<LPSPropValue>(buf);
  HRESULT hr = FillAll(have, wanted, values, buf);
  if (FAILED(hr)) {
    // Freeing the base buffer also frees the texts and binaries already tied to it.
    MAPIFreeBuffer(buf);
    return hr;
  }
  *count = static_cast<ULONG>(wanted.size());
  *out = values;
  // This may be MAPI_W_ERRORS_RETURNED with a usable array, which the caller must free just as
  // after S_OK.
  return hr;
}

HRESULT MakeRow(const std::vector<Prop>& have, const std::vector<ULONG>& columns, SRow* row) {
  row->ulAdrEntryPad = 0;
  row->cValues = 0;
  row->lpProps = nullptr;
  if (columns.size() > kMaxValues) return MAPI_E_INVALID_PARAMETER;
  void* buf = nullptr;
  size_t n = columns.empty() ? 1 : columns.size();
  if (MAPIAllocateBuffer(static_cast<ULONG>(n * sizeof(SPropValue)), &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
  HRESULT hr = FillAll(have, columns, static_cast<LPSPropValue>(buf), buf);
  if (FAILED(hr)) {
    MAPIFreeBuffer(buf);
    return hr;
  }
  row->cValues = static_cast<ULONG>(columns.size());
  row->lpProps = static_cast<LPSPropValue>(buf);
  // The warning from FillAll is not passed on: a missing column shows only as a PT_ERROR cell.
  return S_OK;
}

Prop IntProp(ULONG tag, int64_t v) {
  Prop p;
  p.tag = tag;
  p.i = v;
  return p;
}
Prop BinaryProp(ULONG tag, const std::vector<BYTE>& bytes) {
  Prop p;
  p.tag = tag;
  p.bytes = bytes;
  return p;
}
// The tag should be a PT_UNICODE one, as the bytes are 16-bit units: "ab" becomes 4 bytes.
Prop TextProp(ULONG tag, const std::u16string& text) {
  Prop p;
  p.tag = tag;
  p.bytes.assign(reinterpret_cast<const BYTE*>(text.data()), reinterpret_cast<const BYTE*>(text.data() + text.size()));
  return p;
}

}  // namespace cemapi
