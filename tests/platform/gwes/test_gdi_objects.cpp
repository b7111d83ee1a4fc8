// GDI objects: fonts keep their record, GetObjectW's sizes, stock objects, stale and foreign handles.
#include <cstring>
#include <vector>

#include "qtest.h"

namespace {

// Checks GDI objects through their handles: what creating one stores, what GetObjectW and
// GetObjectType report, and how handles end. Tests create fonts, brushes or pens, read the record
// back and delete them; tables of rows run one sequence over many inputs. Where a failure's reason
// matters, the last error is zeroed before the call, so the code read afterwards must come from
// that call. Buffers prefilled with a sentinel reveal writes beyond what a call reported.
class GdiObjects : public qtest::DeviceTest {};

// Each numeric field gets a non-zero value, so a field dropped on the way into or out of the font
// object differs from the zeroed default in a byte comparison.
LOGFONTW SampleFont() {
  LOGFONTW lf{};
  lf.lfHeight = -14;
  lf.lfWidth = 3;
  lf.lfEscapement = 900;
  lf.lfOrientation = 450;
  lf.lfWeight = FW_SEMIBOLD;
  lf.lfItalic = 1;
  lf.lfUnderline = 1;
  lf.lfStrikeOut = 1;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = CLEARTYPE_COMPAT_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  // The size takes in the terminator: 10 characters and the null make 11 two-byte units, 22 bytes;
  // the rest of the name stays zero from `lf{}`.
  std::memcpy(lf.lfFaceName, TEXT("Serif Mono"), sizeof(TEXT("Serif Mono")));
  return lf;
}

// No byte of SampleFont's record has this value, and it is not zero, so both a stray copy and a
// stray clear show up.
constexpr unsigned char kSentinel = 0xA5;

TEST_F(GdiObjects, FontRecordHasTheDeviceLayout) {
  // Four-byte LONGs put lfWeight at 4 × 4 = 16, eight single bytes fill 20 to 27, and 32 two-byte
  // characters follow: 28 + 64 = 92. A host type of another width would shift these.
  EXPECT_EQ(sizeof(LOGFONTW), 92u);
  EXPECT_EQ(offsetof(LOGFONTW, lfWeight), 16u);
  EXPECT_EQ(offsetof(LOGFONTW, lfItalic), 20u);
  EXPECT_EQ(offsetof(LOGFONTW, lfPitchAndFamily), 27u);
  EXPECT_EQ(offsetof(LOGFONTW, lfFaceName), 28u);
}

TEST_F(GdiObjects, GetObjectSizesOfAFont) {
  LOGFONTW lf = SampleFont();
  HFONT font = CreateFontIndirectW(&lf);
  ASSERT_NE(font, nullptr);
  struct Row {
    const char* name;
    int size;
    bool withBuffer;
    int result;
    int copied;  // bytes of the record that must arrive; the rest of the buffer keeps the sentinel
  };
  // With a buffer, a positive size copies min(size, 92) bytes and returns that count: 120 gives
  // 92, and 28 stops right before lfFaceName. A null buffer or size 0 only reports 92, while a
  // negative size gives 0.
  const Row rows[] = {
      {"null buffer asks the size", 92, false, 92, 0},
      {"null buffer with size 0", 0, false, 92, 0},
      {"size 0 asks the size", 0, true, 92, 0},
      {"whole record", 92, true, 92, 92},
      {"larger buffer gets only the record", 120, true, 92, 92},
      {"the numeric fields only", 28, true, 28, 28},
      {"one byte", 1, true, 1, 1},
      {"negative size", -1, true, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Larger than the biggest size passed, 120, so an overrun up to byte 127 lands in the vector
    // and is found by the loop below.
    std::vector<unsigned char> buffer(128, kSentinel);
    SetLastError(0);
    int got = GetObjectW(font, r.size, r.withBuffer ? buffer.data() : nullptr);
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(std::memcmp(buffer.data(), &lf, static_cast<size_t>(r.copied)), 0);
    for (size_t i = static_cast<size_t>(r.copied); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kSentinel) << "byte " << i << " was written";
    }
  }
  EXPECT_TRUE(DeleteObject(font));
}

TEST_F(GdiObjects, CreateFontIndirectRefusesNull) {
  SetLastError(0);
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(GdiObjects, EveryHandleIsItsOwnObject) {
  // Many fonts at once, each keeps its own record; deleting every other one leaves the rest intact.
  std::vector<HFONT> fonts;
  for (int i = 0; i < 200; ++i) {
    LOGFONTW lf{};
    // The height serves as the font's tag, 0 to -199, so a record returned for the wrong handle is
    // noticed.
    lf.lfHeight = -i;
    fonts.push_back(CreateFontIndirectW(&lf));
    ASSERT_NE(fonts.back(), nullptr);
  }
  for (int i = 0; i < 200; i += 2) EXPECT_TRUE(DeleteObject(fonts[i]));
  for (int i = 0; i < 200; ++i) {
    LOGFONTW out{};
    int got = GetObjectW(fonts[i], sizeof out, &out);
    if (i % 2 == 0) {
      EXPECT_EQ(got, 0) << "deleted font " << i;
    } else {
      EXPECT_EQ(got, 92);
      EXPECT_EQ(out.lfHeight, -i);
      EXPECT_TRUE(DeleteObject(fonts[i]));
    }
  }
}

TEST_F(GdiObjects, StaleAndForeignHandlesFail) {
  LOGFONTW lf = SampleFont();
  HFONT stale = CreateFontIndirectW(&lf);
  ASSERT_TRUE(DeleteObject(stale));
  // The freed slot is reused at once; the old handle must not reach the new object.
  HBRUSH reuse = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_NE(reuse, nullptr);
  EXPECT_NE(static_cast<void*>(reuse), static_cast<void*>(stale));

  HWND window = CreateWindowExW(0, TEXT("STATIC"), TEXT(""), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // This DC is both a row of the table and the target of SelectObject, so it is released only
  // after the loop and must survive DeleteObject.
  HDC dc = GetDC(nullptr);
  struct Row {
    const char* name;
    HGDIOBJ handle;
  };
  const Row rows[] = {
      {"null", nullptr},
      {"deleted font", stale},
      {"a window handle", window},
      {"a device context", dc},
      {"made-up value", reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x12345672))},
      {"invalid handle value", INVALID_HANDLE_VALUE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<unsigned char> buffer(96, kSentinel);
    SetLastError(0);
    EXPECT_EQ(GetObjectW(r.handle, 92, buffer.data()), 0);
    // Read before DeleteObject and SelectObject run, since either may set the last error itself.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(buffer, std::vector<unsigned char>(96, kSentinel));
    EXPECT_FALSE(DeleteObject(r.handle));
    EXPECT_EQ(SelectObject(dc, r.handle), nullptr);
  }
  // Failed calls left the live objects alone.
  LOGBRUSH b{};
  EXPECT_EQ(GetObjectW(reuse, sizeof b, &b), static_cast<int>(sizeof b));
  EXPECT_EQ(b.lbColor, RGB(1, 2, 3));
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_DC));
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  EXPECT_TRUE(DeleteObject(reuse));
  DestroyWindow(window);
}

TEST_F(GdiObjects, StockObjects) {
  struct Row {
    int index;
    DWORD type;
    UINT style;
    COLORREF color;
  };
  const Row rows[] = {
      {WHITE_BRUSH, OBJ_BRUSH, BS_SOLID, RGB(255, 255, 255)}, {LTGRAY_BRUSH, OBJ_BRUSH, BS_SOLID, RGB(192, 192, 192)},
      {GRAY_BRUSH, OBJ_BRUSH, BS_SOLID, RGB(128, 128, 128)},  {DKGRAY_BRUSH, OBJ_BRUSH, BS_SOLID, RGB(64, 64, 64)},
      {BLACK_BRUSH, OBJ_BRUSH, BS_SOLID, RGB(0, 0, 0)},       {NULL_BRUSH, OBJ_BRUSH, BS_NULL, 0},
      {WHITE_PEN, OBJ_PEN, PS_SOLID, RGB(255, 255, 255)},     {BLACK_PEN, OBJ_PEN, PS_SOLID, RGB(0, 0, 0)},
      {NULL_PEN, OBJ_PEN, PS_NULL, 0},                        {SYSTEM_FONT, OBJ_FONT, 0, 0},
      {DEFAULT_GUI_FONT, OBJ_FONT, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    HGDIOBJ h = GetStockObject(r.index);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetStockObject(r.index), h);  // the same object every time
    EXPECT_EQ(GetObjectType(h), r.type);
    // Stock objects are never deleted: DeleteObject says yes and the object stays usable.
    EXPECT_TRUE(DeleteObject(h));
    // The second call tells a real no-op from a first delete that freed the object and still
    // returned true.
    EXPECT_TRUE(DeleteObject(h));
    EXPECT_EQ(GetObjectType(h), r.type);
    if (r.type == OBJ_BRUSH) {
      LOGBRUSH b{};
      ASSERT_EQ(GetObjectW(h, sizeof b, &b), static_cast<int>(sizeof b));
      EXPECT_EQ(b.lbStyle, r.style);
      EXPECT_EQ(b.lbColor, r.color);
    } else if (r.type == OBJ_PEN) {
      LOGPEN p{};
      ASSERT_EQ(GetObjectW(h, sizeof p, &p), static_cast<int>(sizeof p));
      EXPECT_EQ(p.lopnStyle, r.style);
      EXPECT_EQ(p.lopnColor, r.color);
    } else {
      EXPECT_EQ(GetObjectW(h, 0, nullptr), 92);
    }
  }
  // 9 is a gap in the stock numbering, 18 lies just past DEFAULT_GUI_FONT (17), and
  // DEFAULT_PALETTE is a named index that yields null here as well.
  for (int missing : {-1, 9, DEFAULT_PALETTE, 18, 1000}) {
    SetLastError(0);
    EXPECT_EQ(GetStockObject(missing), nullptr) << missing;
  }
}

TEST_F(GdiObjects, SystemFontFollowsTheProfile) {
  struct Row {
    const char* profile;
    LONG height;
  };
  const Row rows[] = {{"smartphone", -12}, {"smartphone-hires", -16}, {"pocketpc", -12}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.profile);
    ASSERT_TRUE(qrt::UseDevice(device.root(), r.profile));
    LOGFONTW lf{};
    // The stock font is fetched again after each switch, because its height depends on the active
    // profile: -12, then -16, then -12.
    ASSERT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), 92, &lf), 92);
    EXPECT_EQ(lf.lfHeight, r.height);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"System");
    // A font made from it is an ordinary font: the record comes back as given, and it can be deleted.
    lf.lfWeight = FW_SEMIBOLD;
    HFONT bold = CreateFontIndirectW(&lf);
    LOGFONTW back{};
    ASSERT_EQ(GetObjectW(bold, 92, &back), 92);
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
    EXPECT_TRUE(DeleteObject(bold));
    EXPECT_EQ(GetObjectType(bold), 0u);
  }
}

TEST_F(GdiObjects, BrushesAndPens) {
  HBRUSH brush = CreateSolidBrush(0xFF123456);  // the high byte is not part of a colour
  LOGBRUSH b;
  // BS_SOLID is 0, so in a zeroed record an lbStyle that GetObjectW left unwritten would pass
  // unnoticed; the sentinel prevents that.
  std::memset(&b, kSentinel, sizeof b);
  ASSERT_EQ(GetObjectW(brush, sizeof b, &b), static_cast<int>(sizeof b));
  EXPECT_EQ(b.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(b.lbColor, 0x123456u);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush));

  HPEN pen = CreatePen(PS_DASH, 2, RGB(9, 8, 7));
  LOGPEN p{};
  ASSERT_EQ(GetObjectW(pen, sizeof p, &p), static_cast<int>(sizeof p));
  EXPECT_EQ(p.lopnStyle, static_cast<UINT>(PS_DASH));
  EXPECT_EQ(p.lopnWidth.x, 2);
  EXPECT_EQ(p.lopnColor, RGB(9, 8, 7));
  EXPECT_TRUE(DeleteObject(pen));
  // The gap at 5 is PS_NULL, a style the stock pens already use.
  for (int badStyle : {2, 3, 4, 6, -1}) {
    SetLastError(0);
    EXPECT_EQ(CreatePen(badStyle, 1, 0), nullptr) << badStyle;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(CreatePen(PS_SOLID, -1, 0), nullptr);
}

}  // namespace
