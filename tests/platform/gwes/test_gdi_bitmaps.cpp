// Bitmaps: resources loaded into 32-bit objects, GetObjectW's record, stretching, damaged DIBs refused,
// deleted handles going stale.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "gdi_internal.h"
#include "qtest.h"

namespace {

using gwes::gdi::BitmapPixels;
using gwes::gdi::DecodedBitmap;
using gwes::gdi::DecodePackedDib;

// The identifiers of fixtures/bitmaps.rc.
constexpr int kRgb24 = 101;  // 3x2, 24 bits
constexpr int kPal8 = 102;   // 5x3, 8 bits, four palette entries

// The pictures the fixture files hold, top row first.
const std::vector<uint32_t> kRgb24Pixels = {0xFF0000, 0x00FF00, 0x0000FF,  //
                                            0xFFFFFF, 0x000000, 0x123456};
// Colours are 0x00RRGGBB with the top byte zero, the form in which decoded pixels are compared.
const uint32_t kPal8Colours[4] = {0x000000, 0xFF8000, 0x0A141E, 0xC86432};
const int kPal8Indices[3][5] = {{0, 1, 2, 3, 1}, {3, 3, 0, 0, 2}, {1, 0, 1, 0, 1}};

// Looks each index up in the palette, row by row from the top. The first row 0, 1, 2, 3, 1 becomes
// 0x000000, 0xFF8000, 0x0A141E, 0xC86432, 0xFF8000.
std::vector<uint32_t> Pal8Pixels() {
  std::vector<uint32_t> v;
  for (auto& row : kPal8Indices)
    for (int i : row) v.push_back(kPal8Colours[i]);
  return v;
}

// Copies the pixels out, so the result outlives the bitmap. Rows are packed without padding: pixel
// (x, y) is at y * w + x. The sizes start at -1, which matches no expected size, and a null pixel
// pointer gives an empty vector.
std::vector<uint32_t> PixelsOf(HBITMAP bitmap, int& w, int& h) {
  w = h = -1;
  const uint32_t* p = BitmapPixels(bitmap, &w, &h);
  if (!p) return {};
  return std::vector<uint32_t>(p, p + size_t(w) * size_t(h));
}

class GdiBitmaps : public qtest::DeviceTest {};

TEST_F(GdiBitmaps, FixtureBitmapsLoadWithTheirSizeAndColours) {
  struct Row {
    const char* what;
    int id;
    int width, height;
    std::vector<uint32_t> pixels;
  } rows[] = {{"24-bit", kRgb24, 3, 2, kRgb24Pixels}, {"8-bit", kPal8, 5, 3, Pal8Pixels()}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HBITMAP viaBitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(r.id));
    // A requested size of 0 by 0 without LR_DEFAULTSIZE keeps the resource's own size, so both
    // loaders must give the same picture.
    auto viaImage = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(r.id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    ASSERT_NE(viaBitmap, nullptr);
    ASSERT_NE(viaImage, nullptr);
    EXPECT_NE(viaBitmap, viaImage);  // each load is an object of its own, deleted on its own
    // The first bitmap is deleted before the second is read, so pixels shared between the two
    // loads would show up here.
    for (HBITMAP b : {viaBitmap, viaImage}) {
      int w, h;
      EXPECT_EQ(PixelsOf(b, w, h), r.pixels);
      EXPECT_EQ(w, r.width);
      EXPECT_EQ(h, r.height);
      EXPECT_EQ(GetObjectType(b), static_cast<DWORD>(OBJ_BITMAP));
      EXPECT_TRUE(DeleteObject(b));
    }
  }
}

TEST_F(GdiBitmaps, GetObjectFillsTheBitmapRecordAndNoMore) {
  HBITMAP b = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kPal8));
  ASSERT_NE(b, nullptr);
  // A null buffer only asks how many bytes the record takes.
  EXPECT_EQ(GetObjectW(b, 0, nullptr), int(sizeof(BITMAP)));

  // Eight spare bytes after the record keep the 0xA5 fill unless the call writes past
  // sizeof(BITMAP), even though it is told the buffer is larger.
  unsigned char buf[sizeof(BITMAP) + 8];
  std::memset(buf, 0xA5, sizeof buf);
  ASSERT_EQ(GetObjectW(b, sizeof buf, buf), int(sizeof(BITMAP)));
  BITMAP bm;
  std::memcpy(&bm, buf, sizeof bm);
  EXPECT_EQ(bm.bmType, 0);
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmHeight, 3);
  // The record describes the loaded 32-bit object, not the 8-bit resource: 5 pixels of 4 bytes
  // make 20 bytes a row.
  EXPECT_EQ(bm.bmWidthBytes, 20);
  EXPECT_EQ(bm.bmPlanes, 1);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(bm.bmBits, nullptr);
  for (size_t i = sizeof(BITMAP); i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xA5) << "byte " << i;

  // A short buffer gets the start of the record only.
  std::memset(buf, 0xA5, sizeof buf);
  // Eight bytes hold the first two LONGs, bmType (0) and bmWidth (5). The return value is the
  // number of bytes copied, and byte 8 must keep its fill.
  ASSERT_EQ(GetObjectW(b, 8, buf), 8);
  LONG head[2];
  std::memcpy(head, buf, sizeof head);
  EXPECT_EQ(head[0], 0);
  EXPECT_EQ(head[1], 5);
  EXPECT_EQ(buf[8], 0xA5);
  EXPECT_TRUE(DeleteObject(b));
}

TEST_F(GdiBitmaps, RequestedSizeStretchesNearestNeighbour) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  // Doubled both ways: every source pixel becomes a 2x2 block.
  auto big = static_cast<HBITMAP>(LoadImageW(self, MAKEINTRESOURCEW(kPal8), IMAGE_BITMAP, 10, 6, 0));
  ASSERT_NE(big, nullptr);
  int w, h;
  std::vector<uint32_t> px = PixelsOf(big, w, h);
  ASSERT_EQ(w, 10);
  ASSERT_EQ(h, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(px[size_t(y) * 10 + x], kPal8Colours[kPal8Indices[y / 2][x / 2]]) << x << "," << y;
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(big, sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 10);
  EXPECT_EQ(bm.bmWidthBytes, 40);

  // Only the width given: the height stays; shrinking 3 columns to 1 keeps the middle one.
  auto thin = static_cast<HBITMAP>(LoadImageW(self, MAKEINTRESOURCEW(kRgb24), IMAGE_BITMAP, 1, 0, 0));
  ASSERT_NE(thin, nullptr);
  // Column 1 of each row survives: 0x00FF00 from the top and 0x000000 from the bottom. Sampling
  // the left edge would give 0xFF0000 and 0xFFFFFF instead.
  EXPECT_EQ(PixelsOf(thin, w, h), (std::vector<uint32_t>{0x00FF00, 0x000000}));
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 2);
  EXPECT_TRUE(DeleteObject(big));
  EXPECT_TRUE(DeleteObject(thin));
}

TEST_F(GdiBitmaps, FailedLoadsReturnNullWithTheReason) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  // Each row spoils one argument. The icon, cursor and unknown type rows name a bitmap that
  // exists, so the type alone is the reason for failure. The huge stretch would need 30000 * 30000
  // * 4 = 3,600,000,000 bytes, more than a signed 32-bit size can hold.
  struct Row {
    const char* what;
    HINSTANCE inst;
    LPCWSTR name;
    UINT type;
    int cx, cy;
    UINT flags;
    DWORD error;
  } rows[] = {
      {"missing id", self, MAKEINTRESOURCEW(999), IMAGE_BITMAP, 0, 0, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"missing name", self, TEXT("NOSUCH"), IMAGE_BITMAP, 0, 0, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"icon", self, MAKEINTRESOURCEW(kRgb24), IMAGE_ICON, 0, 0, 0, ERROR_NOT_SUPPORTED},
      {"cursor", self, MAKEINTRESOURCEW(kRgb24), IMAGE_CURSOR, 0, 0, 0, ERROR_NOT_SUPPORTED},
      {"unknown type", self, MAKEINTRESOURCEW(kRgb24), 7, 0, 0, 0, ERROR_INVALID_PARAMETER},
      {"negative cx", self, MAKEINTRESOURCEW(kRgb24), IMAGE_BITMAP, -1, 0, 0, ERROR_INVALID_PARAMETER},
      {"from file", self, TEXT("a.bmp"), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE, ERROR_NOT_SUPPORTED},
      {"system images", nullptr, MAKEINTRESOURCEW(kRgb24), IMAGE_BITMAP, 0, 0, 0,
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"huge stretch", self, MAKEINTRESOURCEW(kRgb24), IMAGE_BITMAP, 30000, 30000, 0, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The error is seeded with a value no row expects, so a call that fails without setting its
    // reason is caught.
    SetLastError(0xDEAD);
    EXPECT_EQ(LoadImageW(r.inst, r.name, r.type, r.cx, r.cy, r.flags), nullptr);
    EXPECT_EQ(GetLastError(), r.error);
  }
  SetLastError(0xDEAD);
  EXPECT_EQ(LoadBitmapW(self, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(GdiBitmaps, DeletedBitmapGoesStale) {
  HBITMAP b = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kRgb24));
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(DeleteObject(b));
  EXPECT_EQ(BitmapPixels(b, nullptr, nullptr), nullptr);
  SetLastError(0);
  // For a live bitmap this size query returns sizeof(BITMAP); the handle is checked even though no
  // buffer is filled.
  EXPECT_EQ(GetObjectW(b, 0, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  // A second delete must fail with its own error; the reset above keeps the previous call's error
  // from passing for it.
  EXPECT_FALSE(DeleteObject(b));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Other kinds of object are not bitmaps to the accessor.
  EXPECT_EQ(BitmapPixels(static_cast<HBITMAP>(GetStockObject(WHITE_BRUSH)), nullptr, nullptr), nullptr);
}

// ---- Packed DIBs straight to the parser ----

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  // Low byte first, as DIB headers store numbers: 0x112233 is written as 33 22 11 00. The vector
  // must already reach at + 4, since nothing here grows it.
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}

// A 40-byte header followed by `palette` entries and `bits`.
std::vector<uint8_t> InfoDib(int32_t w, int32_t h, uint16_t bpp, uint32_t used,
                             const std::vector<uint32_t>& palette, const std::vector<uint8_t>& bits) {
  // The vector starts zeroed, so header fields not written below, such as the image size at offset
  // 20, stay 0.
  std::vector<uint8_t> v(40 + palette.size() * 4);
  Put32(v, 0, 40);
  Put32(v, 4, uint32_t(w));
  // A negative height marks rows stored top first. The cast keeps its bit pattern: -2 is stored as
  // 0xFFFFFFFE.
  Put32(v, 8, uint32_t(h));
  Put16(v, 12, 1);
  Put16(v, 14, bpp);
  Put32(v, 16, BI_RGB);
  // The colour count is passed apart from the palette, so a test can claim more entries than it
  // supplies. Zero means the full palette for the depth, two entries at 1 bit.
  Put32(v, 32, used);
  for (size_t i = 0; i < palette.size(); ++i) Put32(v, 40 + i * 4, palette[i]);  // 0x00RRGGBB = B,G,R,0
  v.insert(v.end(), bits.begin(), bits.end());
  return v;
}

// 2x2 at 8 bits, two palette entries; row 0 in memory is the bottom row.
std::vector<uint8_t> ValidDib() { return InfoDib(2, 2, 8, 2, {0x112233, 0x445566}, {0, 1, 0, 0, 1, 1, 0, 0}); }

TEST(PackedDib, DecodesEveryDepthAndBothRowOrders) {
  // Stored rows are padded to 4 bytes. At 1 bit, 0xA5 0x80 reads from the high bit as 1 0 1 0 0 1
  // 0 1 1, nine pixels; at 4 bits, 0x12 0x00 gives indices 1, 2, 0. At 16 bits, 0x7C00 is full
  // red, and the 5-bit maximum 31 widens to 0xFF. The fourth byte of a 32-bit pixel is dropped,
  // and a 24-bit image's palette is skipped, not used.
  struct Row {
    const char* what;
    std::vector<uint8_t> dib;
    int w, h;
    std::vector<uint32_t> pixels;
  } rows[] = {
      {"8-bit bottom-up", ValidDib(), 2, 2, {0x445566, 0x445566, 0x112233, 0x445566}},
      {"8-bit top-down", InfoDib(2, -2, 8, 2, {0x112233, 0x445566}, {0, 1, 0, 0, 1, 1, 0, 0}), 2, 2,
       {0x112233, 0x445566, 0x445566, 0x445566}},
      {"1-bit, full palette", InfoDib(9, 1, 1, 0, {0x000000, 0xFFFFFF}, {0xA5, 0x80, 0, 0}), 9, 1,
       {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF}},
      {"4-bit", InfoDib(3, 1, 4, 3, {0x0000FF, 0x00FF00, 0xFF0000}, {0x12, 0x00, 0, 0}), 3, 1,
       {0x00FF00, 0xFF0000, 0x0000FF}},
      {"index past the palette is black", InfoDib(1, 1, 8, 1, {0xABCDEF}, {9, 0, 0, 0}), 1, 1, {0}},
      {"16-bit 5-5-5", InfoDib(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}), 2, 1, {0xFF0000, 0x0000FF}},
      {"32-bit", InfoDib(1, 1, 32, 0, {}, {0x33, 0x22, 0x11, 0xFF}), 1, 1, {0x112233}},
      {"24-bit with a hint palette", InfoDib(1, 1, 24, 1, {0x999999}, {0x33, 0x22, 0x11, 0}), 1, 1,
       {0x112233}},
      {"core header, 24-bit",
       {12, 0, 0, 0, 1, 0, 2, 0, 1, 0, 24, 0, /*bottom*/ 1, 2, 3, 0, /*top*/ 4, 5, 6, 0}, 1, 2,
       {0x060504, 0x030201}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DecodedBitmap out;
    // Seeded so that success has to write ERROR_SUCCESS itself.
    DWORD error = 0xDEAD;
    ASSERT_TRUE(DecodePackedDib(r.dib.data(), r.dib.size(), out, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(out.width, r.w);
    EXPECT_EQ(out.height, r.h);
    EXPECT_EQ(out.pixels, r.pixels);
  }
}

TEST(PackedDib, EveryTruncationOfAValidDibFails) {
  // ValidDib is 40 bytes of header, 8 of palette and 8 of pixels, so lengths 0 to 55 are tried and
  // the full 56 is left out. The core header is 12 bytes, and 0 to 12 are all tried.
  for (const std::vector<uint8_t>& full :
       {ValidDib(), std::vector<uint8_t>{12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 8, 0}}) {
    // The core header's 8-bit palette (256 entries) is missing entirely, so even the whole of the second
    // one is a truncation.
    size_t ok = full.size() == ValidDib().size() ? full.size() : full.size() + 1;
    // Each prefix is copied into a buffer of exactly its size, so ASan sees any read past the end.
    for (size_t n = 0; n < ok; ++n) {
      std::vector<uint8_t> cut(full.begin(), full.begin() + n);
      DecodedBitmap out;
      DWORD error = 0;
      // The empty prefix is passed as a null pointer with length 0, which must be refused without
      // reading a header.
      EXPECT_FALSE(DecodePackedDib(cut.empty() ? nullptr : cut.data(), n, out, error)) << n << " bytes";
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA)) << n << " bytes";
    }
  }
}

TEST(PackedDib, DamagedOrUnsupportedHeadersFail) {
  struct Row {
    const char* what;
    // Byte offset of the field to overwrite in ValidDib, which has 8 bytes of pixels. Width 5 pads
    // to 8 bytes a row and needs 16, while widths 3 and 4 would still fit. Height 3 needs 12.
    // INT_MIN has no positive counterpart in 32 bits, so it cannot simply be negated as a top-down
    // height.
    size_t at;
    int width;  // 2 or 4 bytes
    uint32_t value;
  } rows[] = {
      {"header size 0", 0, 4, 0},
      {"header size 39", 0, 4, 39},
      {"header larger than the data", 0, 4, 0x7FFFFFFF},
      {"header size all ones", 0, 4, 0xFFFFFFFF},
      {"width 0", 4, 4, 0},
      {"negative width", 4, 4, uint32_t(-2)},
      {"width overflowing the stride", 4, 4, 0x7FFFFFFF},
      {"width just past the bits", 4, 4, 5},
      {"height 0", 8, 4, 0},
      {"height INT_MIN", 8, 4, 0x80000000u},
      {"height past the bits", 8, 4, 3},
      {"top-down height past the bits", 8, 4, uint32_t(-3)},
      {"two planes", 12, 2, 2},
      {"3 bits per pixel", 14, 2, 3},
      {"0 bits per pixel", 14, 2, 0},
      {"RLE8", 16, 4, BI_RLE8},
      {"bit fields", 16, 4, BI_BITFIELDS},
      {"palette of 257 at 8 bits", 32, 4, 257},
      {"palette running past the data", 32, 4, 200},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> dib = ValidDib();
    // Planes and bit depth are neighbouring 16-bit fields; a 4-byte write at offset 12 would also
    // clear the depth at 14 and test two faults at once.
    if (r.width == 4)
      Put32(dib, r.at, r.value);
    else
      Put16(dib, r.at, uint16_t(r.value));
    DecodedBitmap out;
    out.width = 77;
    DWORD error = 0;
    EXPECT_FALSE(DecodePackedDib(dib.data(), dib.size(), out, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(out.width, 77);  // a failed decode leaves the output alone
  }
  // A 24-bit header whose hint palette would wrap a 32-bit size.
  std::vector<uint8_t> wrap = InfoDib(1, 1, 24, 0x40000001u, {}, {1, 2, 3, 0});
  // 0x40000001 entries of 4 bytes make 0x100000004 bytes, which a 32-bit product would reduce to
  // 4. The data is only 44 bytes long, so the decode must fail.
  DecodedBitmap out;
  DWORD error = 0;
  EXPECT_FALSE(DecodePackedDib(wrap.data(), wrap.size(), out, error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
