// Resources linked into a module: the .res container parser and the platform's resource calls.
//   parser       ParseResContainer: bytes to records, every read checked against the end
//   lookup       matching types and names (ordinals, "#123", strings ignoring case)
//   calls        FindResourceW, LoadResource, SizeofResource, LockResource, FreeResource
//   strings      LoadStringW over string-table blocks of 16 counted strings
#include <string.h>

#include "paths.h"
#include "resources.h"
#include "windows.h"

namespace coredll {

// ---- parser ----
namespace {

// Every entry starts with DataSize and HeaderSize; after TYPE and NAME (DWORD-aligned) come
// DataVersion, MemoryFlags, LanguageId, Version and Characteristics.
constexpr size_t kFixedTail = 16;
constexpr size_t kEmptyEntrySize = 32;

size_t AlignUp4(size_t n) { return (n + 3) & ~size_t(3); }

class Reader {
 public:
  Reader(const uint8_t* bytes, size_t end) : bytes_(bytes), end_(end) {}
  bool Word(size_t& at, WORD& out) const {
    if (at > end_ || end_ - at < 2) return false;
    out = static_cast<WORD>(bytes_[at] | (bytes_[at + 1] << 8));
    at += 2;
    return true;
  }
  bool Dword(size_t& at, DWORD& out) const {
    WORD lo, hi;
    if (!Word(at, lo) || !Word(at, hi)) return false;
    out = lo | (DWORD(hi) << 16);
    return true;
  }
  // An ordinal (0xFFFF, id) or a zero-terminated 16-bit string.
  bool Id(size_t& at, ResId& out) const {
    WORD first;
    if (!Word(at, first)) return false;
    if (first == 0xFFFF) {
      out.isOrdinal = true;
      return Word(at, out.ordinal);
    }
    out.isOrdinal = false;
    out.text.clear();
    for (WORD c = first; c != 0;) {
      out.text.push_back(static_cast<char16_t>(c));
      if (!Word(at, c)) return false;
    }
    return true;
  }

 private:
  const uint8_t* bytes_;
  size_t end_;
};

bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool ParseResContainer(const uint8_t* bytes, size_t size, std::vector<ResRecord>& out, std::string* why) {
  out.clear();
  if (bytes == nullptr || size < kEmptyEntrySize) return Fail(why, "too short for a resource container");
  std::vector<ResRecord> records;
  size_t at = 0;
  bool first = true;
  while (at < size) {
    const size_t start = at;
    if (size - start < 8) return Fail(why, "entry header truncated at " + std::to_string(start));
    Reader whole(bytes, size);
    DWORD dataSize = 0, headerSize = 0;
    whole.Dword(at, dataSize);
    whole.Dword(at, headerSize);
    if (headerSize < 8 + 4 + 4 + kFixedTail || headerSize % 4 != 0)
      return Fail(why, "bad header size at " + std::to_string(start));
    if (headerSize > size - start) return Fail(why, "header past the end at " + std::to_string(start));
    // Names are read only within the header the entry claims.
    Reader header(bytes, start + headerSize);
    ResRecord r;
    if (!header.Id(at, r.type) || !header.Id(at, r.name))
      return Fail(why, "type or name runs past the header at " + std::to_string(start));
    at = AlignUp4(at);
    WORD flags = 0, language = 0;
    if (!header.Dword(at, r.dataVersion) || !header.Word(at, flags) || !header.Word(at, language) ||
        !header.Dword(at, r.version) || !header.Dword(at, r.characteristics))
      return Fail(why, "header fields truncated at " + std::to_string(start));
    r.memoryFlags = flags;
    r.language = language;
    const size_t dataAt = start + headerSize;
    if (dataSize > size - dataAt) return Fail(why, "data past the end at " + std::to_string(start));
    r.data = bytes + dataAt;
    r.size = dataSize;
    if (first) {
      // The leading empty entry marks a 32-bit container; anything else is not one.
      if (dataSize != 0 || !r.type.isOrdinal || r.type.ordinal != 0 || !r.name.isOrdinal || r.name.ordinal != 0)
        return Fail(why, "no leading empty entry");
      first = false;
    } else {
      records.push_back(std::move(r));
    }
    // The last entry's data need not be padded to a DWORD.
    at = dataAt + dataSize;
    if (at < size) at = AlignUp4(at);
  }
  out = std::move(records);
  return true;
}

// ---- lookup ----
namespace {

// What the caller asked for: MAKEINTRESOURCE ordinals, "#123" as ordinal 123, else a string name.
struct Wanted {
  bool isOrdinal = true;
  WORD ordinal = 0;
  std::u16string text;
};

bool ParseWanted(LPCWSTR given, Wanted& out) {
  if (given == nullptr) return false;
  if (IS_INTRESOURCE(given)) {
    out.isOrdinal = true;
    out.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(given));
    return true;
  }
  if (given[0] == u'#') {
    DWORD value = 0;
    const WCHAR* p = given + 1;
    if (*p == 0) return false;
    for (; *p; ++p) {
      if (*p < u'0' || *p > u'9') return false;
      value = value * 10 + (*p - u'0');
      if (value > 0xFFFF) return false;
    }
    out.isOrdinal = true;
    out.ordinal = static_cast<WORD>(value);
    return true;
  }
  out.isOrdinal = false;
  out.text = given;
  return true;
}

bool Matches(const ResId& id, const Wanted& wanted) {
  if (id.isOrdinal != wanted.isOrdinal) return false;
  return id.isOrdinal ? id.ordinal == wanted.ordinal : SameNameIgnoringCase(id.text, wanted.text);
}

// The handle of a found resource is the address of its record, which lives as long as the module's
// registration; it is checked against the module's records before it is used.
const ResRecord* RecordOf(const Module& m, HRSRC h) {
  for (const ResRecord& r : m.resources)
    if (reinterpret_cast<HRSRC>(const_cast<ResRecord*>(&r)) == h) return &r;
  return nullptr;
}

// Finds a resource; on failure returns false with the platform's error in `error`.
bool Find(HMODULE module, const Wanted& type, const Wanted& name, HRSRC& found, DWORD& error) {
  error = ERROR_SUCCESS;
  bool known = WithModule(module, [&](const Module& m) {
    if (m.resources.empty()) {
      error = ERROR_RESOURCE_DATA_NOT_FOUND;
      return;
    }
    bool typeSeen = false;
    for (const ResRecord& r : m.resources) {
      if (!Matches(r.type, type)) continue;
      typeSeen = true;
      if (Matches(r.name, name)) {
        found = reinterpret_cast<HRSRC>(const_cast<ResRecord*>(&r));
        return;
      }
    }
    error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  });
  if (!known) error = ERROR_INVALID_HANDLE;
  return error == ERROR_SUCCESS;
}

}  // namespace
}  // namespace coredll

// ---- calls ----
using namespace coredll;

extern "C" HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  Wanted type, name;
  if (!ParseWanted(lpType, type)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!ParseWanted(lpName, name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HRSRC found = nullptr;
  DWORD error;
  if (!Find(hModule, type, name, found, error)) {
    SetLastError(error);
    return nullptr;
  }
  return found;
}

extern "C" HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const void* data = nullptr;
  bool valid = false;
  bool known = WithModule(hModule, [&](const Module& m) {
    if (const ResRecord* r = RecordOf(m, hResInfo)) {
      valid = true;
      data = r->data;
    }
  });
  if (!known || !valid) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Resources are read-only, as in the device's image; the handle is the data itself.
  return const_cast<void*>(data);
}

extern "C" DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  DWORD size = 0;
  bool valid = false;
  bool known = WithModule(hModule, [&](const Module& m) {
    if (const ResRecord* r = RecordOf(m, hResInfo)) {
      valid = true;
      size = r->size;
    }
  });
  if (!known || !valid) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return size;
}

extern "C" LPVOID LockResource(HGLOBAL hResData) { return hResData; }

// Resources live as long as their module; there is nothing to release.
extern "C" BOOL FreeResource(HGLOBAL hResData) { return FALSE; }

// ---- strings ----
extern "C" int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Strings live in blocks of 16: block uID / 16 + 1, entry uID % 16, each a length and its text.
  Wanted type{true, 6 /* RT_STRING */, {}};
  Wanted name{true, static_cast<WORD>((uID >> 4) + 1), {}};
  const WCHAR* text = nullptr;
  size_t length = 0;
  DWORD error = ERROR_SUCCESS;
  bool known = WithModule(hInstance, [&](const Module& m) {
    // String ids are 16-bit; a larger one would wrap onto another block.
    for (const ResRecord& r : m.resources) {
      if (uID > 0xFFFF) break;
      if (!Matches(r.type, type) || !Matches(r.name, name)) continue;
      size_t at = 0;
      size_t words = r.size / 2;
      auto word = [&](size_t i) { return static_cast<WORD>(r.data[2 * i] | (r.data[2 * i + 1] << 8)); };
      for (UINT entry = 0; entry <= (uID & 15); ++entry) {
        if (at >= words) return;  // a short (damaged) block holds no more strings
        size_t len = word(at++);
        if (len > words - at) return;
        if (entry == (uID & 15)) {
          text = reinterpret_cast<const WCHAR*>(r.data + 2 * at);
          length = len;
          return;
        }
        at += len;
      }
      return;
    }
    error = ERROR_RESOURCE_NAME_NOT_FOUND;
  });
  if (!known) error = ERROR_INVALID_HANDLE;
  if (cchBufferMax == 0) {
    // The caller asked for the string in place: a read-only pointer, not terminated.
    if (text == nullptr || length == 0) {
      if (error != ERROR_SUCCESS) SetLastError(error);
      return 0;
    }
    *reinterpret_cast<const WCHAR**>(lpBuffer) = text;
    return static_cast<int>(length);
  }
  // Even when nothing is found the buffer holds a terminated (empty) text, so a caller that shows it
  // without checking the result shows nothing rather than stale memory.
  size_t copied = length < size_t(cchBufferMax) ? length : size_t(cchBufferMax) - 1;
  if (copied) memcpy(lpBuffer, text, copied * sizeof(WCHAR));
  lpBuffer[copied] = 0;
  if (error != ERROR_SUCCESS) SetLastError(error);
  return static_cast<int>(copied);
}
