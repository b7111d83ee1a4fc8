// Bitmaps: packed DIBs from RT_BITMAP resources turned into 32-bit bitmap objects, and bitmaps made by
// programs to draw into.
//
// Sections: reading a packed DIB | stretching | the bitmap object | LoadImageW, LoadBitmapW |
// CreateCompatibleBitmap, CreateBitmap, CreateDIBSection.
//
// Every bitmap is held the same way whatever its source depth: 0x00RRGGBB per pixel, rows top-down and
// unpadded, so painting code has one format to deal with.
#include <cstring>
#include <new>

#include "gdi_internal.h"
#include "winuser.h"

namespace gwes::gdi {

// ---- Reading a packed DIB ----
namespace {

// Resources are byte arrays with no alignment promise: fields are read byte-wise, little-endian.
uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
// Far beyond any screen of the device; keeps width * height * 4 well inside size_t and int.
constexpr int64_t kMaxDimension = 32767;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

struct Header {
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  unsigned bitCount = 0;
  uint64_t paletteEntries = 0;
  unsigned paletteEntrySize = 4;
  uint64_t headerSize = 0;
};

bool ReadHeader(const uint8_t* p, size_t size, Header& h) {
  if (size < 4) return false;
  uint32_t headerSize = Read32(p);
  h.headerSize = headerSize;
  if (headerSize == kCoreHeaderSize) {
    if (size < kCoreHeaderSize) return false;
    h.width = Read16(p + 4);
    h.height = Read16(p + 6);
    if (Read16(p + 8) != 1) return false;
    h.bitCount = Read16(p + 10);
    if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24) return false;
    h.paletteEntrySize = 3;
    h.paletteEntries = h.bitCount <= 8 ? (uint64_t(1) << h.bitCount) : 0;
    return true;
  }
  // Later headers only add fields after the first 40 bytes; those fields matter only for compressions
  // other than BI_RGB, which are refused below.
  if (headerSize < kInfoHeaderSize || headerSize > size) return false;
  h.width = static_cast<int32_t>(Read32(p + 4));
  h.height = static_cast<int32_t>(Read32(p + 8));
  if (Read16(p + 12) != 1) return false;
  h.bitCount = Read16(p + 14);
  if (Read32(p + 16) != BI_RGB) return false;
  uint32_t used = Read32(p + 32);
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8: {
      uint64_t most = uint64_t(1) << h.bitCount;
      if (used > most) return false;
      h.paletteEntries = used ? used : most;
      break;
    }
    case 16:
    case 24:
    case 32:
      h.paletteEntries = used;  // an optional palette for display hints; skipped over
      break;
    default: return false;
  }
  return true;
}

}  // namespace

bool DecodePackedDib(const void* data, size_t size, DecodedBitmap& out, DWORD& error) {
  error = ERROR_INVALID_DATA;
  if (!data) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  Header h;
  if (!ReadHeader(p, size, h)) return false;
  bool topDown = h.height < 0;
  int64_t height = topDown ? -h.height : h.height;
  if (h.width <= 0 || height <= 0 || h.width > kMaxDimension || height > kMaxDimension) return false;
  if (h.width * height > kMaxPixels) return false;

  // Offsets in 64 bits: none of these sums can wrap, and each is checked against the bytes there are.
  uint64_t paletteOffset = h.headerSize;
  uint64_t bitsOffset = paletteOffset + h.paletteEntries * h.paletteEntrySize;
  uint64_t stride = ((uint64_t(h.width) * h.bitCount + 31) / 32) * 4;
  if (bitsOffset > size || stride * uint64_t(height) > size - bitsOffset) return false;

  uint32_t palette[256] = {};  // an index past the palette's end paints black
  if (h.bitCount <= 8) {
    for (uint64_t i = 0; i < h.paletteEntries; ++i) {
      const uint8_t* q = p + paletteOffset + i * h.paletteEntrySize;
      palette[i] = Rgb(q[2], q[1], q[0]);
    }
  }

  DecodedBitmap result;
  result.width = static_cast<int>(h.width);
  result.height = static_cast<int>(height);
  try {
    result.pixels.resize(static_cast<size_t>(h.width * height));
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = p + bitsOffset + uint64_t(topDown ? y : height - 1 - y) * stride;
    uint32_t* dst = result.pixels.data() + y * h.width;
    for (int64_t x = 0; x < h.width; ++x) {
      switch (h.bitCount) {
        case 1: dst[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: dst[x] = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
        case 8: dst[x] = palette[row[x]]; break;
        case 16: {
          // BI_RGB at 16 bits is 5-5-5; each channel widened so full intensity stays 0xFF.
          unsigned v = Read16(row + x * 2);
          unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          dst[x] = Rgb(uint8_t(r << 3 | r >> 2), uint8_t(g << 3 | g >> 2), uint8_t(b << 3 | b >> 2));
          break;
        }
        case 24: dst[x] = Rgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]); break;
        default: dst[x] = Rgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]); break;
      }
    }
  }
  out = std::move(result);
  error = ERROR_SUCCESS;
  return true;
}

// ---- Stretching ----
namespace {

// Nearest neighbour: each target pixel takes the source pixel its centre falls on.
bool Stretch(DecodedBitmap& bitmap, int cx, int cy, DWORD& error) {
  if (cx == bitmap.width && cy == bitmap.height) return true;
  if (int64_t(cx) * cy > kMaxPixels || cx > kMaxDimension || cy > kMaxDimension) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  std::vector<uint32_t> pixels;
  try {
    pixels.resize(size_t(cx) * size_t(cy));
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  for (int y = 0; y < cy; ++y) {
    int64_t sy = (int64_t(2 * y + 1) * bitmap.height) / (2 * int64_t(cy));
    for (int x = 0; x < cx; ++x) {
      int64_t sx = (int64_t(2 * x + 1) * bitmap.width) / (2 * int64_t(cx));
      pixels[size_t(y) * cx + x] = bitmap.pixels[size_t(sy) * bitmap.width + size_t(sx)];
    }
  }
  bitmap.pixels = std::move(pixels);
  bitmap.width = cx;
  bitmap.height = cy;
  return true;
}

}  // namespace

// ---- The bitmap object ----

const uint32_t* BitmapPixels(HBITMAP bitmap, int* width, int* height) {
  std::lock_guard<std::mutex> hold(GdiLock());
  BitmapRecord* b = RecordLocked<BitmapRecord>(bitmap);
  if (!b || (b->bits && b->bottomUp)) return nullptr;
  if (width) *width = b->width;
  if (height) *height = b->height;
  return b->bits ? b->bits : b->pixels.data();
}

namespace {

// A bitmap of w × h pixels, all black; null with ERROR_NOT_ENOUGH_MEMORY when it cannot be held.
void* NewBitmapLocked(int width, int height) {
  BitmapRecord b;
  b.width = width;
  b.height = height;
  try {
    b.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return AddLocked(std::move(b));
}

bool SizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
         width * height <= kMaxPixels;
}

}  // namespace

}  // namespace gwes::gdi

using namespace gwes::gdi;

// ---- LoadImageW, LoadBitmapW ----

HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    // The device draws no icons or cursors from resources; only bitmaps are loaded.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (type != IMAGE_BITMAP || cx < 0 || cy < 0 || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (fuLoad & LR_LOADFROMFILE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (!hInst) {
    // A null instance asks for the system's predefined images; the device has none.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HRSRC info = FindResourceW(hInst, name, RT_BITMAP);
  if (!info) return nullptr;  // FindResourceW said why
  HGLOBAL loaded = LoadResource(hInst, info);
  if (!loaded) return nullptr;
  const void* bytes = LockResource(loaded);
  DWORD size = SizeofResource(hInst, info);
  if (!bytes || size == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  DecodedBitmap bitmap;
  DWORD error = ERROR_SUCCESS;
  if (!DecodePackedDib(bytes, size, bitmap, error) ||
      !Stretch(bitmap, cx ? cx : bitmap.width, cy ? cy : bitmap.height, error)) {
    SetLastError(error);
    return nullptr;
  }
  BitmapRecord b;
  b.width = bitmap.width;
  b.height = bitmap.height;
  b.pixels = std::move(bitmap.pixels);
  std::lock_guard<std::mutex> hold(GdiLock());
  return AddLocked(std::move(b));
}

HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
  return static_cast<HBITMAP>(LoadImageW(hInstance, lpBitmapName, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

// ---- CreateCompatibleBitmap, CreateBitmap, CreateDIBSection ----
// Every bitmap made here is a screen bitmap of 32 bits per pixel, whatever DC it is made compatible with.

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  std::lock_guard<std::mutex> hold(GdiLock());
  if (!RecordLocked<DcRecord>(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!SizeAllowed(cx, cy)) {
    SetLastError(cx > 0 && cy > 0 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HBITMAP>(NewBitmapLocked(cx, cy));
}

// Bits, when given, are rows top-down, each padded to 16 bits: 32-bit pixels as blue, green, red,
// unused, or 1-bit pixels (set is white).
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!SizeAllowed(nWidth, nHeight)) {
    SetLastError(nWidth > 0 && nHeight > 0 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(GdiLock());
  void* h = NewBitmapLocked(nWidth, nHeight);
  if (!h || !lpBits) return static_cast<HBITMAP>(h);
  BitmapRecord& b = LookupLocked(h)->as<BitmapRecord>();
  const auto* bytes = static_cast<const uint8_t*>(lpBits);
  size_t stride = nBitCount == 32 ? size_t(nWidth) * 4 : ((size_t(nWidth) + 15) / 16) * 2;
  for (int y = 0; y < nHeight; ++y) {
    const uint8_t* row = bytes + size_t(y) * stride;
    uint32_t* out = b.pixels.data() + size_t(y) * size_t(nWidth);
    for (int x = 0; x < nWidth; ++x) {
      out[x] = nBitCount == 32 ? Read32(row + size_t(x) * 4) & 0xFFFFFFu
                               : ((row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFu : 0u);
    }
  }
  return static_cast<HBITMAP>(h);
}

// Only 32-bit BI_RGB sections: their memory is the bitmap's pixels, which the program and GDI share.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* lpbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset) {
  if (ppvBits) *ppvBits = nullptr;
  if (!lpbmi || usage != DIB_RGB_COLORS || hSection || offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 ||
      h.biCompression != BI_RGB || !SizeAllowed(h.biWidth, height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(GdiLock());
  if (hdc && !RecordLocked<DcRecord>(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* handle = NewBitmapLocked(h.biWidth, static_cast<int>(height));
  if (!handle) return nullptr;
  BitmapRecord& b = LookupLocked(handle)->as<BitmapRecord>();
  b.bits = b.pixels.data();
  b.bottomUp = h.biHeight > 0;
  if (ppvBits) *ppvBits = b.bits;
  return static_cast<HBITMAP>(handle);
}
