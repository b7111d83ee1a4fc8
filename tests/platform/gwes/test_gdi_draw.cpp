// Drawing through DCs: memory DCs with bitmaps, raster operations, shapes and lines, pixels, clipping
// and origins, system colours, and what the screen backends learn of it.
#include <cstring>
#include <string>

#include "surface.h"
#include "test_gdi_support.h"

namespace {

using gditest::Canvas;

// Draws through GDI calls and compares the resulting pixels, return values and error codes with
// fixed expectations. Most drawing goes to a small Canvas, whose pixels are read with at() or
// turned into text by Art() through a colour-to-letter legend, so a failed shape can be read
// straight from the test output. Canvas pixels are 0x00RRGGBB while a COLORREF keeps red in its
// low byte, so the same colour is written in two ways. Objects are selected out of a DC, or the DC
// is deleted, before they are deleted, because a selected object refuses deletion.
class GdiDraw : public qtest::DeviceTest {};

constexpr int kRgb24 = 101;  // fixtures/bitmaps.rc: 3x2, top row red, green, blue

TEST_F(GdiDraw, LoadedBitmapSelectsIntoAMemoryDcAndDrawsFromIt) {
  HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kRgb24));
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  // The bitmap the DC started with is kept, since selecting it back is how the loaded one is freed
  // further down.
  HGDIOBJ original = SelectObject(dc, bitmap);
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(GetObjectType(original), static_cast<DWORD>(OBJ_BITMAP));  // every memory DC starts with one
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 3, 0), CLR_INVALID);  // beyond the bitmap

  // Into a second DC it does not go while the first holds it; nor is it deleted meanwhile.
  HDC other = CreateCompatibleDC(nullptr);
  // Clearing the last error first means the code checked below can only come from the refused
  // SelectObject.
  SetLastError(0);
  EXPECT_EQ(SelectObject(other, bitmap), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DeleteObject(bitmap));

  // Drawn from into a canvas, then given back and deleted.
  Canvas canvas(3, 2);
  EXPECT_TRUE(BitBlt(canvas.dc(), 0, 0, 3, 2, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(canvas.at(1, 0), 0x00FF00u);
  EXPECT_EQ(canvas.at(2, 1), 0x123456u);
  // SelectObject returns what it displaced, so this both frees the loaded bitmap and proves it was
  // still the selected one.
  EXPECT_EQ(SelectObject(dc, original), bitmap);
  EXPECT_NE(SelectObject(other, bitmap), nullptr);  // free again
  // The bitmap is still selected here; deleting the DC lets go of it, which is why DeleteObject
  // succeeds two lines later.
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(bitmap));
  // A window DC draws on the screen; a bitmap has no place in it.
  HDC screen = GetDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(screen, 2, 2);
  EXPECT_EQ(SelectObject(screen, b), nullptr);
  ReleaseDC(nullptr, screen);
  // The refused selection left no hold on the bitmap, so it can be deleted at once.
  EXPECT_TRUE(DeleteObject(b));
}

TEST_F(GdiDraw, TernaryRasterOperations) {
  // The three values overlap in different bits, so mixed-up operands show. SRCERASE, for example,
  // is S & ~D: F0F00F & 3355CC = 30500C. Expected values that use ~ are masked to 24 bits because
  // the top byte of a canvas pixel must stay zero.
  constexpr uint32_t S = 0x00F0F00F, D = 0x00CCAA33, P = 0x0055AA0F;
  struct Row {
    const char* name;
    DWORD rop;
    uint32_t expected;
  } rows[] = {
      {"SRCCOPY", SRCCOPY, S},
      {"SRCAND", SRCAND, S & D},
      {"SRCPAINT", SRCPAINT, S | D},
      {"SRCINVERT", SRCINVERT, S ^ D},
      {"NOTSRCCOPY", NOTSRCCOPY, ~S & 0xFFFFFF},
      {"SRCERASE", SRCERASE, S & ~D & 0xFFFFFF},
      {"MERGECOPY", MERGECOPY, S & P},
      {"PATCOPY", PATCOPY, P},
      {"PATINVERT", PATINVERT, P ^ D},
      {"DSTINVERT", DSTINVERT, ~D & 0xFFFFFF},
      {"BLACKNESS", BLACKNESS, 0},
      {"WHITENESS", WHITENESS, 0xFFFFFF},
  };
  Canvas source(1, 1, S);
  // This is P in COLORREF form: RGB() puts 0x55 in the low byte, and the canvas shows it as
  // 0x55AA0F.
  HBRUSH brush = CreateSolidBrush(RGB(0x55, 0xAA, 0x0F));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new canvas for each row keeps one operation's result from becoming the next one's
    // destination. The second pixel is there to catch a blit that writes too far.
    Canvas dest(2, 1, D);
    HGDIOBJ old = SelectObject(dest.dc(), brush);
    EXPECT_TRUE(BitBlt(dest.dc(), 0, 0, 1, 1, source.dc(), 0, 0, r.rop));
    EXPECT_EQ(dest.at(0, 0), r.expected);
    EXPECT_EQ(dest.at(1, 0), D);  // outside the blit
    SelectObject(dest.dc(), old);
  }
  // PatBlt takes only operations without a source.
  Canvas dest(1, 1, D);
  SetLastError(0);
  // SRCCOPY needs a source, which PatBlt has no argument for, so it must fail. The DSTINVERT
  // result below also shows that the refused call left D unchanged.
  EXPECT_FALSE(PatBlt(dest.dc(), 0, 0, 1, 1, SRCCOPY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(PatBlt(dest.dc(), 0, 0, 1, 1, DSTINVERT));
  EXPECT_EQ(dest.at(0, 0), ~D & 0xFFFFFF);
  DeleteObject(brush);
}

TEST_F(GdiDraw, BlitsTakeOnlyTheSourceThereIsAndScrollInPlace) {
  const std::map<uint32_t, char> legend{{0xFFFFFF, '.'}, {0, '#'}, {0xFF0000, 'r'}, {0x00FF00, 'g'}};
  Canvas src(2, 1);
  src.at(0, 0) = 0xFF0000, src.at(1, 0) = 0x00FF00;
  for (DWORD rop : {DWORD(SRCCOPY), DWORD(SRCAND)}) {  // the plain copy and the general path
    SCOPED_TRACE(rop);
    Canvas c(4, 1);
    // Destination x reads source x - 1: pixels 1 and 2 get red and green, while 0 and 3 would read
    // source -1 and 2, which do not exist, and keep their white. SRCAND gives the same picture
    // because white AND a colour is that colour.
    EXPECT_TRUE(BitBlt(c.dc(), 0, 0, 4, 1, src.dc(), -1, 0, rop));
    EXPECT_EQ(c.Art(legend), ".rg.\n");
  }
  // A canvas copied onto itself one pixel on reads what was there before.
  Canvas s(4, 1);
  s.at(0, 0) = 0, s.at(1, 0) = 0xFF0000;
  // The row starts as "#r..". Copying left to right without care for the overlap would read pixels
  // already overwritten and smear the black into "####".
  EXPECT_TRUE(BitBlt(s.dc(), 1, 0, 3, 1, s.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(s.Art(legend), "##r.\n");
}

TEST_F(GdiDraw, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  // The 'x' is the gray brush XORed onto white: 0x808080 ^ 0xFFFFFF = 0x7F7F7F.
  const std::map<uint32_t, char> legend{{0xFFFFFF, '.'}, {0x000000, '#'}, {0x808080, 'o'}, {0x7F7F7F, 'x'}};
  struct Row {
    const char* what;
    int penStyle;
    int rop2;
    const char* art;
  } rows[] = {
      {"pen and brush", PS_SOLID, R2_COPYPEN,
       "......\n"
       ".####.\n"
       ".#oo#.\n"
       ".####.\n"
       "......\n"},
      {"no pen: one pixel smaller", PS_NULL, R2_COPYPEN,
       "......\n"
       ".ooo..\n"
       ".ooo..\n"
       "......\n"
       "......\n"},
      {"R2_NOT inverts under pen and brush", PS_SOLID, R2_NOT,
       "......\n"
       ".####.\n"
       ".####.\n"
       ".####.\n"
       "......\n"},
      {"R2_XORPEN", PS_SOLID, R2_XORPEN,
       "......\n"
       ".####.\n"
       ".#xx#.\n"
       ".####.\n"
       "......\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Canvas c(6, 5);
    // XOR with black changes nothing, so the R2_XORPEN row needs a white pen for its outline to
    // show: white ^ white = black.
    HPEN pen = CreatePen(r.penStyle, 1, r.rop2 == R2_XORPEN ? RGB(255, 255, 255) : RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(c.dc(), pen);
    HGDIOBJ oldBrush = SelectObject(c.dc(), GetStockObject(GRAY_BRUSH));
    EXPECT_EQ(SetROP2(c.dc(), r.rop2), R2_COPYPEN);
    // Right and bottom are exclusive: the outline covers x 1 to 4 and y 1 to 3. With the null pen
    // the fill stops one pixel earlier on both sides, covering x 1 to 3 and y 1 to 2.
    EXPECT_TRUE(Rectangle(c.dc(), 1, 1, 5, 4));
    EXPECT_EQ(c.Art(legend), r.art);
    SelectObject(c.dc(), oldPen);
    SelectObject(c.dc(), oldBrush);
    DeleteObject(pen);
  }
}

TEST_F(GdiDraw, EdgesInTheSystemColours) {
  // 'W' highlight (white), 's' shadow, 'D' dark shadow (black), 'f' button face and 3D light (both grey).
  const std::map<uint32_t, char> legend{{0xC0C0C0, 'f'}, {0xFFFFFF, 'W'}, {0x808080, 's'}, {0, 'D'}, {0x123456, '.'}};
  struct Row {
    const char* what;
    UINT edge, flags;
    const char* art;
    // Only BF_ADJUST changes the caller's rectangle. The two rows without it expect the input
    // back.
    RECT adjusted;
  } rows[] = {
      {"raised", EDGE_RAISED, BF_RECT | BF_MIDDLE, "fffffD\nfWWWsD\nfWffsD\nfssssD\nDDDDDD\n", {0, 0, 6, 5}},
      {"sunken", EDGE_SUNKEN, BF_RECT, "sssssW\nsDDDfW\nsD..fW\nsffffW\nWWWWWW\n", {0, 0, 6, 5}},
      {"flat top and left, adjusted", EDGE_RAISED, BF_TOPLEFT | BF_FLAT | BF_ADJUST,
       "ssssss\nssssss\nss....\nss....\nss....\n", {2, 2, 6, 5}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The background is a colour no edge uses, so '.' marks pixels DrawEdge left alone, such as
    // the middle of the sunken box drawn without BF_MIDDLE.
    Canvas c(6, 5, 0x123456);
    RECT rc{0, 0, 6, 5};
    // An edge is two one-pixel lines, outer and inner, and the bottom and right lines own the
    // shared corners. With BF_ADJUST the drawn sides move in by that thickness, so left and top go
    // from 0 to 2.
    EXPECT_TRUE(DrawEdge(c.dc(), &rc, r.edge, r.flags));
    EXPECT_EQ(c.Art(legend), r.art);
    EXPECT_EQ(rc.left, r.adjusted.left);
    EXPECT_EQ(rc.top, r.adjusted.top);
  }
  EXPECT_FALSE(DrawEdge(nullptr, nullptr, EDGE_RAISED, BF_RECT));
}

TEST_F(GdiDraw, LinesLeaveTheirLastPointOut) {
  Canvas c(5, 4);
  POINT old{-1, -1};
  EXPECT_TRUE(MoveToEx(c.dc(), 0, 0, &old));
  EXPECT_EQ(old.x, 0);
  // Draws x 0 to 3 only. The corner (4,0) is filled by the next LineTo, which starts there and in
  // turn leaves (4,3) white.
  EXPECT_TRUE(LineTo(c.dc(), 4, 0));
  EXPECT_TRUE(LineTo(c.dc(), 4, 3));
  EXPECT_TRUE(MoveToEx(c.dc(), 0, 1, nullptr));
  // The diagonal ends at (3,4), below the canvas, but its last drawn point is (2,3), so nothing is
  // lost.
  EXPECT_TRUE(LineTo(c.dc(), 3, 4));
  EXPECT_EQ(c.Art({{0xFFFFFF, '.'}, {0, '#'}}),
            "#####\n"
            "#...#\n"
            ".#..#\n"
            "..#..\n");
  // A null pen draws nothing but still moves.
  Canvas n(3, 1);
  SelectObject(n.dc(), GetStockObject(NULL_PEN));
  MoveToEx(n.dc(), 0, 0, nullptr);
  LineTo(n.dc(), 3, 0);
  // MoveToEx is used here to read the position: it hands back the old one, which must be the end
  // of the undrawn line.
  MoveToEx(n.dc(), 0, 0, &old);
  EXPECT_EQ(old.x, 3);
  EXPECT_EQ(n.InkBounds().right, 0);
}

TEST_F(GdiDraw, ClipsAndViewportOrigin) {
  Canvas c(6, 4);
  RECT box{};
  EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 6);
  EXPECT_EQ(IntersectClipRect(c.dc(), 1, 1, 5, 3), SIMPLEREGION);
  // Cutting column 2 out of the 1..5 by 1..3 clip leaves two separate rectangles, hence
  // COMPLEXREGION.
  EXPECT_EQ(ExcludeClipRect(c.dc(), 2, 0, 3, 4), COMPLEXREGION);
  RECT all{0, 0, 6, 4};
  EXPECT_EQ(FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(c.Art({{0xFFFFFF, '.'}, {0, '#'}}),
            "......\n"
            ".#.##.\n"
            ".#.##.\n"
            "......\n");
  EXPECT_EQ(GetPixel(c.dc(), 2, 1), CLR_INVALID);  // clipped away
  EXPECT_EQ(SetPixel(c.dc(), 0, 0, RGB(1, 2, 3)), CLR_INVALID);
  // The clip box is the bounding box of the whole region, so it still runs from 1 to 5 across the
  // hole at column 2.
  EXPECT_EQ(GetClipBox(c.dc(), &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 5);

  // The viewport origin moves what is drawn; the clip stays where it was set.
  Canvas v(4, 3);
  POINT previous{-1, -1};
  EXPECT_TRUE(SetViewportOrgEx(v.dc(), 1, 1, &previous));
  EXPECT_EQ(previous.x, 0);
  // The offset adds to the origin already set, (1,1) + (1,0) = (2,1), and the output is the origin
  // before the call. Logical (0,0) therefore lands on canvas pixel (2,1).
  EXPECT_TRUE(OffsetViewportOrgEx(v.dc(), 1, 0, &previous));
  EXPECT_EQ(previous.x, 1);
  EXPECT_EQ(SetPixel(v.dc(), 0, 0, RGB(0, 0, 0)), RGB(0, 0, 0));
  EXPECT_EQ(v.at(2, 1), 0u);
  EXPECT_EQ(GetPixel(v.dc(), 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetClipBox(v.dc(), &box), SIMPLEREGION);
  // Device x 0 less the origin's 2 gives -2.
  EXPECT_EQ(box.left, -2);  // the clip box is given in logical coordinates
}

TEST_F(GdiDraw, RegionsCombineAndClip) {
  struct Row {
    int mode;
    int type;
    const char* art;  // the combined region filled on a 6×3 canvas
  } rows[] = {
      {RGN_AND, SIMPLEREGION, "......\n..#...\n......\n"},
      {RGN_OR, COMPLEXREGION, "###...\n######\n..####\n"},
      {RGN_DIFF, COMPLEXREGION, "###...\n##....\n......\n"},
      {RGN_XOR, COMPLEXREGION, "###...\n##.###\n..####\n"},
      {RGN_COPY, SIMPLEREGION, "###...\n###...\n......\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    // The operands overlap only in pixel (2,1), which is what tells the modes apart: AND keeps
    // just it, XOR drops just it. The empty region must exist beforehand because CombineRgn writes
    // into a region it is given.
    HRGN a = CreateRectRgn(0, 0, 3, 2), b = CreateRectRgn(2, 1, 6, 3), out = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetObjectType(out), static_cast<DWORD>(OBJ_REGION));
    EXPECT_EQ(CombineRgn(out, a, b, r.mode), r.type);
    Canvas c(6, 3);
    EXPECT_EQ(SelectClipRgn(c.dc(), out), r.type);
    DeleteObject(out);  // the DC keeps its own copy
    RECT all{0, 0, 6, 3};
    // Filling the whole canvas makes the picture show the clip's shape and nothing else.
    FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.Art({{0xFFFFFF, '.'}, {0, '#'}}), r.art);
    EXPECT_EQ(SelectClipRgn(c.dc(), nullptr), SIMPLEREGION);  // the whole bitmap again
    // For a region SelectObject returns the region type instead of the previous object, so the
    // handle is cast back to a number.
    EXPECT_EQ(reinterpret_cast<intptr_t>(SelectObject(c.dc(), a)), SIMPLEREGION);  // the same through SelectObject
    RECT clip;
    GetClipBox(c.dc(), &clip);
    EXPECT_EQ(clip.right, 3);
    EXPECT_EQ(PtInRegion(a, 2, 1), TRUE);
    // The right edge is exclusive: the region spans x 0 to 2.
    EXPECT_EQ(PtInRegion(a, 3, 1), FALSE);
    DeleteObject(a), DeleteObject(b);
  }
  // The -1 values show that a failed GetRgnBox leaves the output untouched.
  RECT box{-1, -1, -1, -1};
  EXPECT_EQ(GetRgnBox(nullptr, &box), ERROR);
  EXPECT_EQ(box.left, -1);
  // Left equals right, so the region has no area despite its height of 4.
  HRGN e = CreateRectRgn(5, 5, 5, 9);
  EXPECT_EQ(GetRgnBox(e, &box), NULLREGION);
  EXPECT_EQ(CombineRgn(e, e, e, 9), ERROR);
  DeleteObject(e);
}

TEST_F(GdiDraw, StretchingMirroringAndTransparency) {
  Canvas src(2, 2);
  src.at(0, 0) = 0xFF0000, src.at(1, 0) = 0x00FF00, src.at(0, 1) = 0x0000FF, src.at(1, 1) = 0x000000;
  const std::map<uint32_t, char> legend{{0xFF0000, 'r'}, {0x00FF00, 'g'}, {0x0000FF, 'b'}, {0, '#'}, {0xFFFFFF, '.'}};
  Canvas big(4, 4);
  EXPECT_TRUE(StretchBlt(big.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(big.Art(legend), "rrgg\nrrgg\nbb##\nbb##\n");
  Canvas mirrored(2, 2);
  // A negative width runs leftwards from x 1, so source column 0 lands on x 1 and column 1 on x 0.
  EXPECT_TRUE(StretchBlt(mirrored.dc(), 1, 0, -2, 2, src.dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(mirrored.Art(legend), "gr\n#b\n");
  // The transparent colour is left out, from a DC or straight from a bitmap.
  for (bool fromBitmap : {false, true}) {
    SCOPED_TRACE(fromBitmap ? "bitmap" : "DC");
    Canvas t(4, 2);
    HANDLE source = fromBitmap ? static_cast<HANDLE>(src.bitmap()) : static_cast<HANDLE>(src.dc());
    // The width doubles and the height stays, so the green source pixel becomes two untouched
    // white ones.
    EXPECT_TRUE(TransparentImage(t.dc(), 0, 0, 4, 2, source, 0, 0, 2, 2, RGB(0, 255, 0)));
    EXPECT_EQ(t.Art(legend), "rr..\nbb##\n");
  }
}

TEST_F(GdiDraw, SystemColoursAndTheirBrushes) {
  // The last row passes only the low byte of COLOR_WINDOW and must get the same white as the
  // first.
  struct Row {
    int index;
    COLORREF colour;
  } rows[] = {{COLOR_WINDOW, RGB(255, 255, 255)},    {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
              {COLOR_HIGHLIGHT, RGB(0, 0, 128)},     {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
              {COLOR_BTNFACE, RGB(192, 192, 192)},   {COLOR_GRAYTEXT, RGB(128, 128, 128)},
              {COLOR_WINDOW & 0xFF, RGB(255, 255, 255)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(GetSysColor(r.index), r.colour);
    HBRUSH b = GetSysColorBrush(r.index);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetSysColorBrush(r.index), b);  // one brush per colour, shared
    // Deletion reports success but must leave the shared brush alive, or other holders of the same
    // handle would be left with a dead one.
    EXPECT_TRUE(DeleteObject(b));
    LOGBRUSH lb{};
    EXPECT_EQ(GetObjectW(b, sizeof lb, &lb), static_cast<int>(sizeof lb));  // still there
    EXPECT_EQ(lb.lbColor, r.colour);
  }
  EXPECT_EQ(GetSysColorBrush(99 | SYS_COLOR_INDEX_FLAG), nullptr);
  // FillRect also takes a colour index plus one in place of a brush.
  Canvas c(1, 1);
  RECT r{0, 0, 1, 1};
  // The plus one keeps colour index 0 distinct from a null brush.
  EXPECT_EQ(FillRect(c.dc(), &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1))), 1);
  EXPECT_EQ(c.at(0, 0), 0x000080u);
}

TEST_F(GdiDraw, TheScreenReportsWhatWasDrawnOnIt) {
  gwes::gdi::ScreenSurface();
  RECT dirty;
  // Taking the rectangle also resets it, so this first call discards whatever was pending and the
  // next must find nothing.
  gwes::gdi::TakeScreenDirtyRect(&dirty);
  EXPECT_FALSE(gwes::gdi::TakeScreenDirtyRect(&dirty));
  Canvas memory(4, 4);
  RECT r{1, 1, 3, 3};
  FillRect(memory.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_FALSE(gwes::gdi::TakeScreenDirtyRect(&dirty));  // a bitmap is no part of the screen
  HDC screen = GetDC(nullptr);
  RECT a{10, 20, 30, 25}, b{5, 40, 12, 41};
  FillRect(screen, &a, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  FillRect(screen, &b, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(nullptr, screen);
  // The two fills are reported as one bounding rectangle: left min(10,5), top min(20,40), right
  // max(30,12), bottom max(25,41).
  ASSERT_TRUE(gwes::gdi::TakeScreenDirtyRect(&dirty));
  EXPECT_EQ(dirty.left, 5);
  EXPECT_EQ(dirty.top, 20);
  EXPECT_EQ(dirty.right, 30);
  EXPECT_EQ(dirty.bottom, 41);
  EXPECT_FALSE(gwes::gdi::TakeScreenDirtyRect(&dirty));
  // With nothing to report the output is emptied, so the earlier right edge of 30 does not linger.
  EXPECT_EQ(dirty.right, 0);
}

TEST_F(GdiDraw, BitmapsMadeByPrograms) {
  const uint32_t bits[] = {0x00112233, 0x00445566};
  HBITMAP made = CreateBitmap(2, 1, 1, 32, bits);
  ASSERT_NE(made, nullptr);
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(made, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, made);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x44, 0x55, 0x66));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(made);
  // The last bad row asks for 100000 x 100000 x 4 bytes = 40,000,000,000, which does not fit 32
  // bits. It must fail as out of memory, not wrap round to a smaller allocation.
  struct Bad {
    int w, h;
    UINT planes, bits;
    DWORD error;
  } bad[] = {{0, 1, 1, 32, ERROR_INVALID_PARAMETER},
             {1, 1, 1, 24, ERROR_INVALID_PARAMETER},
             {1, 1, 2, 32, ERROR_INVALID_PARAMETER},
             {100000, 100000, 1, 32, ERROR_NOT_ENOUGH_MEMORY}};
  for (const Bad& b : bad) {
    SetLastError(0);
    EXPECT_EQ(CreateBitmap(b.w, b.h, b.planes, b.bits, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), b.error);
  }
  // A bottom-up DIB section keeps its first row last in memory.
  BITMAPINFO info{};
  // The positive height of 2 makes the section bottom-up. One 32-bit pixel per row needs no
  // padding, so the top row is element 1 of the memory.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* p = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HDC d = CreateCompatibleDC(nullptr);
  SelectObject(d, dib);
  SetPixel(d, 0, 0, RGB(255, 0, 0));
  EXPECT_EQ(static_cast<uint32_t*>(p)[1], 0xFF0000u);
  DeleteDC(d);
  DeleteObject(dib);
  info.bmiHeader.biBitCount = 8;
  // A non-null start value makes the last check meaningful: the refused 8-bit section must clear
  // the pointer itself.
  p = &info;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0), nullptr);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
