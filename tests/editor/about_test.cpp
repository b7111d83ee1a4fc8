// The About screen: where ComposeLayers puts each layer and its text band for every mode, the colour a
// transparent layer leaves out, the About picture on two screen sizes, the page cycle, the resources,
// and the screen under a script (Done after the last page, Back, the failure message).
//
// Sections: helpers · ComposeLayers · the About picture · pages · resources · the screen.
#include <string>
#include <vector>

#include "about.h"
#include "aygshell.h"
#include "fixture.h"
#include "qrt_run.h"
#include "resource.h"

using namespace edtest;

namespace {

// ---- helpers ----

constexpr COLORREF kBack = RGB(10, 20, 30);
constexpr COLORREF kInk = RGB(200, 40, 60);
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kOther = RGB(0, 255, 0);

// A bitmap of w x h pixels from COLORREFs given row by row from the top.
HBITMAP MakeBitmap(int w, int h, const std::vector<COLORREF>& colours) {
  std::vector<BYTE> bits;
  for (COLORREF c : colours) bits.insert(bits.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
  return CreateBitmap(w, h, 1, 32, bits.data());
}
HBITMAP Solid(int w, int h, COLORREF c) { return MakeBitmap(w, h, std::vector<COLORREF>(size_t(w) * h, c)); }

// The canvas as COLORREFs, row by row from the top.
std::vector<COLORREF> Pixels(HBITMAP bitmap) {
  BITMAP size{};
  GetObjectW(bitmap, sizeof size, &size);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ was = SelectObject(dc, bitmap);
  std::vector<COLORREF> out;
  for (int y = 0; y < size.bmHeight; ++y)
    for (int x = 0; x < size.bmWidth; ++x) out.push_back(GetPixel(dc, x, y));
  SelectObject(dc, was);
  DeleteDC(dc);
  return out;
}

// Rows of the picture as text, one letter a pixel: the letter of its colour in `legend`, '?' for others.
std::vector<std::string> Picture(HBITMAP bitmap, const std::vector<std::pair<COLORREF, char>>& legend) {
  BITMAP size{};
  GetObjectW(bitmap, sizeof size, &size);
  std::vector<COLORREF> pixels = Pixels(bitmap);
  std::vector<std::string> rows(size.bmHeight, std::string(size.bmWidth, '?'));
  for (int y = 0; y < size.bmHeight; ++y)
    for (int x = 0; x < size.bmWidth; ++x)
      for (const auto& [colour, letter] : legend)
        if (pixels[size_t(y) * size.bmWidth + x] == colour) rows[y][x] = letter;
  return rows;
}

// A W x H picture of '.' with the rectangle [left, right) x [top, bottom) of '#'.
std::vector<std::string> Expected(int w, int h, int left, int top, int right, int bottom) {
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
    for (int x = std::max(left, 0); x < std::min(right, w); ++x) rows[y][x] = '#';
  return rows;
}

class AboutTest : public EditorTest {};

// ---- ComposeLayers ----

TEST_F(AboutTest, EachModePlacesTheLayerAndSetsTheTextBand) {
  // An 11 x 9 canvas under a 4 x 2 layer: the odd remainders show the centring truncates.
  constexpr int W = 11, H = 9, bw = 4, bh = 2;
  const struct {
    const char* name;
    DWORD horizontal, vertical;
    int left, top, right, bottom;  // where the layer lands
    int bandTop, bandBottom;
  } rows[] = {
      {"left, centred", kLayerLeft, kLayerCentre, 0, 3, 4, 5, 8, H},
      {"centred, top", kLayerCentre, kLayerTop, 3, 0, 7, 2, 2 + 8, H},
      {"right, bottom", kLayerRight, kLayerBottom, 7, 7, 11, 9, 8, 7},
      {"stretched across, top", kLayerStretch, kLayerTop, 0, 0, W, 2, 2 + 8, H},
      {"left, stretched down", kLayerLeft, kLayerStretch, 0, 0, 4, H, 8, H},
      {"stretched both ways", kLayerStretch, kLayerStretch, 0, 0, W, H, 8, H},
      {"centred, bottom", kLayerCentre, kLayerBottom, 3, 7, 7, 9, 8, 7},
  };
  HBITMAP back = Solid(1, 1, kBack);
  HBITMAP ink = Solid(bw, bh, kInk);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    BitmapLayer layer{ink, row.horizontal, row.vertical, 0, nullptr};
    BitmapLayer under{back, kLayerStretch, kLayerStretch, 0, &layer};
    ComposedPicture* picture = ComposeLayers(&under, W, H);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Picture(picture->canvas, {{kBack, '.'}, {kInk, '#'}}),
              Expected(W, H, row.left, row.top, row.right, row.bottom));
    EXPECT_EQ(picture->textBandTop, row.bandTop);
    EXPECT_EQ(picture->textBandBottom, row.bandBottom);
    FreeComposedPicture(picture);
  }
  DeleteObject(back);
  DeleteObject(ink);
}

TEST_F(AboutTest, TheLastTopAndBottomLayersBoundTheText) {
  HBITMAP tall = Solid(1, 5, kInk), short_ = Solid(1, 3, kInk), none = nullptr;
  // Drawn in order: top 5, bottom 5, a layer without a bitmap (skipped), top 3, bottom 3.
  BitmapLayer last{short_, kLayerLeft, kLayerBottom, 0, nullptr};
  BitmapLayer skipped{none, kLayerLeft, kLayerTop, 0, &last};
  BitmapLayer thirdTop{short_, kLayerLeft, kLayerTop, 0, &skipped};
  BitmapLayer firstBottom{tall, kLayerLeft, kLayerBottom, 0, &thirdTop};
  BitmapLayer firstTop{tall, kLayerLeft, kLayerTop, 0, &firstBottom};
  ComposedPicture* picture = ComposeLayers(&firstTop, 4, 40);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->textBandTop, 3 + 8);
  EXPECT_EQ(picture->textBandBottom, 40 - 3);
  FreeComposedPicture(picture);
  DeleteObject(tall);
  DeleteObject(short_);
}

TEST_F(AboutTest, ATransparentLayerLeavesOutTheColourOfItsTopLeftPixel) {
  // The layer's rows: key, ink, other / ink, ink, key. Whichever colour the top-left pixel has is left
  // out, wherever else it appears; the other colour is drawn.
  const struct {
    const char* name;
    COLORREF key, other;
    DWORD flags;
    std::vector<std::string> want;
  } rows[] = {
      {"magenta key", kKey, kOther, kLayerTransparent, {".#o", "##."}},
      {"green key", kOther, kKey, kLayerTransparent, {".#o", "##."}},
      {"drawn whole without the flag", kKey, kOther, 0, {"k#o", "##k"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HBITMAP layerBitmap = MakeBitmap(3, 2, {row.key, kInk, row.other, kInk, kInk, row.key});
    HBITMAP back = Solid(1, 1, kBack);
    BitmapLayer layer{layerBitmap, kLayerLeft, kLayerTop, row.flags, nullptr};
    BitmapLayer under{back, kLayerStretch, kLayerStretch, 0, &layer};
    ComposedPicture* picture = ComposeLayers(&under, 3, 2);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Picture(picture->canvas, {{kBack, '.'}, {kInk, '#'}, {row.key, 'k'}, {row.other, 'o'}}), row.want);
    FreeComposedPicture(picture);
    DeleteObject(layerBitmap);
    DeleteObject(back);
  }
}

TEST_F(AboutTest, NoCanvasNoPicture) {
  HBITMAP back = Solid(1, 1, kBack);
  BitmapLayer layer{back, kLayerStretch, kLayerStretch, 0, nullptr};
  EXPECT_EQ(ComposeLayers(&layer, 0, 10), nullptr);
  EXPECT_EQ(ComposeLayers(&layer, 10, 0), nullptr);
  ComposedPicture* empty = ComposeLayers(nullptr, 2, 2);
  ASSERT_NE(empty, nullptr) << "no layers: a picture of the canvas alone";
  EXPECT_EQ(empty->textBandTop, 8);
  EXPECT_EQ(empty->textBandBottom, 2);
  FreeComposedPicture(empty);
  FreeComposedPicture(nullptr);
  DeleteObject(back);
}

// ---- the About picture ----

// The colour of the program's bitmap `id` at (x, y).
COLORREF BitmapPixel(UINT id, int x, int y) {
  HBITMAP b = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
  if (!b) return CLR_INVALID;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ was = SelectObject(dc, b);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, was);
  DeleteDC(dc);
  DeleteObject(b);
  return c;
}

// What the picture tests look for in the program's bitmaps: where the logo's ring first crosses its
// middle row (the first pixel there unlike the logo's key colour; -1 when there is none) and its
// colour, the bar's top and middle rows, the background's corner.
struct AboutMarks {
  int ringX = -1;
  COLORREF ring = CLR_INVALID, barTop = CLR_INVALID, barMiddle = CLR_INVALID, backgroundCorner = CLR_INVALID;
};

AboutMarks ReadAboutMarks() {
  AboutMarks m;
  const COLORREF logoKey = BitmapPixel(IDB_ABOUT_LOGO, 0, 0);
  for (int x = 0; x < 104 && m.ringX < 0; ++x)
    if (BitmapPixel(IDB_ABOUT_LOGO, x, 17) != logoKey) m.ringX = x;
  if (m.ringX >= 0) m.ring = BitmapPixel(IDB_ABOUT_LOGO, m.ringX, 17);
  m.barTop = BitmapPixel(IDB_ABOUT_BAR, 0, 0);
  m.barMiddle = BitmapPixel(IDB_ABOUT_BAR, 0, 17);
  m.backgroundCorner = BitmapPixel(IDB_ABOUT_BACKGROUND, 0, 0);
  return m;
}

TEST_F(AboutTest, TheBitmapsHaveTheirSizes) {
  const struct {
    UINT id;
    int w, h;
  } rows[] = {{IDB_ABOUT_BACKGROUND, 174, 220}, {IDB_ABOUT_BAR, 1, 35}, {IDB_ABOUT_LOGO, 104, 35}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    HBITMAP b =
        static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(row.id), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(b, nullptr);
    BITMAP size{};
    ASSERT_TRUE(GetObjectW(b, sizeof size, &size));
    EXPECT_EQ(size.bmWidth, row.w);
    EXPECT_EQ(size.bmHeight, row.h);
    DeleteObject(b);
  }
}

TEST_F(AboutTest, ThePictureKeepsTheBarAndLogoAtTheirSizeOnEveryScreen) {
  // The logo's ring crosses its middle row at x 4 or 5.
  const AboutMarks marks = ReadAboutMarks();
  ASSERT_GE(marks.ringX, 0);
  const int ringX = marks.ringX;
  const COLORREF ring = marks.ring, barTop = marks.barTop, barMiddle = marks.barMiddle;
  const COLORREF backgroundCorner = marks.backgroundCorner;

  for (SIZE screen : {SIZE{176, 180}, SIZE{240, 266}, SIZE{300, 100}}) {
    SCOPED_TRACE(std::to_string(screen.cx) + "x" + std::to_string(screen.cy));
    const int W = screen.cx, H = screen.cy;
    ComposedPicture* picture = BuildAboutBackground(nullptr, RECT{0, 0, W, H});
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->textBandTop, 8);
    EXPECT_EQ(picture->textBandBottom, H - 35);
    std::vector<COLORREF> px = Pixels(picture->canvas);
    auto at = [&](int x, int y) { return px[size_t(y) * W + x]; };
    EXPECT_EQ(at(0, 0), backgroundCorner) << "the background is stretched from its corner";
    EXPECT_EQ(at(0, H - 35), barTop) << "the bar is 35 pixels high";
    EXPECT_NE(at(0, H - 36), barTop);
    EXPECT_EQ(at(0, H - 35 + 17), barMiddle);
    EXPECT_EQ(at(W - 1, H - 35 + 17), barMiddle) << "the logo's key colour shows the bar";
    EXPECT_EQ(at(W - 104 + ringX, H - 35 + 17), ring) << "the logo at the bottom right, natural size";
    EXPECT_EQ(at(W - 104 + ringX - 1, H - 35 + 17), barMiddle);
    FreeComposedPicture(picture);
  }
}

// ---- pages ----

TEST_F(AboutTest, PagesCycleForwardsAndBackwards) {
  AboutPages pages;
  AboutPagesLoad(&pages, nullptr, GetModuleHandleW(nullptr), TEXT("Version 9"));
  EXPECT_EQ(std::u16string(pages.pages[0]), u"Version 9");
  EXPECT_EQ(std::u16string(pages.pages[1]), u"Copyright \u00a9 Tarsil.\r\nAll rights reserved.");
  EXPECT_EQ(std::u16string(pages.pages[2]), u"Visit Tarsil for support, updates, software and games.");
  EXPECT_EQ(std::u16string(pages.pages[3]), u"Tarsil Website:\r\nhttps://www.tarsil.example/");
  EXPECT_EQ(pages.pages[4][0], 0);

  // Next: 1, 2, 3 and then back to 0 with the end reported; Previous from 0 goes to the last page.
  const struct {
    bool next;
    int page;
    bool wrapped;
  } steps[] = {{true, 1, false}, {true, 2, false}, {true, 3, false}, {true, 0, true}, {false, 3, false},
               {false, 2, false}, {true, 3, false}, {true, 0, true}, {true, 1, false}, {false, 0, false},
               {false, 3, false}};
  EXPECT_EQ(pages.currentPage, 0);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    bool wrapped = false;
    if (steps[i].next) {
      wrapped = AboutPagesNext(&pages);
    } else {
      AboutPagesPrevious(&pages);
    }
    EXPECT_EQ(pages.currentPage, steps[i].page);
    EXPECT_EQ(wrapped, steps[i].wrapped);
  }
}

TEST_F(AboutTest, MissingTextsAreBuiltIn) {
  AboutPages pages;
  // A module without strings, and no version text: every page is its built-in text, none is empty.
  AboutPagesLoad(&pages, nullptr, reinterpret_cast<HINSTANCE>(0x5A5A0), nullptr);
  EXPECT_EQ(std::u16string(pages.pages[0]), u"Quillet Mobile\r\nVersion 3.0");
  EXPECT_EQ(std::u16string(pages.pages[1]), u"Copyright \u00a9 Tarsil.\r\nAll rights reserved.");
  EXPECT_EQ(std::u16string(pages.pages[2]), u"Visit Tarsil for support, updates, software and games.");
  EXPECT_EQ(std::u16string(pages.pages[3]), u"Tarsil Website:\r\nhttps://www.tarsil.example/");
  // A version text longer than a page keeps its first 259 units.
  std::u16string longText(400, u'v');
  AboutPagesLoad(&pages, nullptr, GetModuleHandleW(nullptr), longText.c_str());
  EXPECT_EQ(std::u16string(pages.pages[0]), longText.substr(0, 259));
}

// ---- resources ----

TEST_F(AboutTest, TheTemplateBarAndMenuAreThePages) {
  HINSTANCE program = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
  ASSERT_NE(found, nullptr);
  const auto* t = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(program, found)));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->style, 0x80C00040u);
  EXPECT_EQ(t->cdit, 0);
  EXPECT_EQ(t->cx, 186);
  EXPECT_EQ(t->cy, 95);

  // The bar: Next (45002) on the left, Menu (45005) opening pop-up 0 of menu 45005 on the right.
  found = FindResourceW(program, MAKEINTRESOURCEW(IDR_ABOUT_BAR), RT_RCDATA);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(SizeofResource(program, found), DWORD(2 * 16));
  const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(program, found)));
  std::vector<WORD> words;
  for (int i = 0; i < 16; ++i) words.push_back(WORD(p[2 * i] | p[2 * i + 1] << 8));
  EXPECT_EQ(words, (std::vector<WORD>{45005, 2, 0xFFFE, 45002, 4, 0x10, 1002, 0, 0xFFFF, 0xFFFE, 45005, 4, 0x18,
                                      1000, 0, 0}));

  HMENU menu = LoadMenuW(program, MAKEINTRESOURCEW(IDM_ABOUT_MENU));
  ASSERT_NE(menu, nullptr);
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  std::vector<std::pair<std::u16string, UINT>> items;
  for (int i = 0; i < GetMenuItemCount(popup); ++i) {
    WCHAR text[40] = {};
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_TYPE | MIIM_ID;
    mi.dwTypeData = text;
    mi.cch = 40;
    ASSERT_TRUE(GetMenuItemInfoW(popup, i, TRUE, &mi)) << i;
    items.emplace_back(text, mi.wID);
  }
  EXPECT_EQ(items, (std::vector<std::pair<std::u16string, UINT>>{{u"Done", 1}, {u"Next", 45002},
                                                                   {u"Visit Website", 45007}}));
  DestroyMenu(menu);

  const struct {
    UINT id;
    const char16_t* text;
  } strings[] = {{1507, u"https://m.tarsil.example/"},
                 {1508, u"Unable to open About Screen."},
                 {39902, u"Quillet Mobile\r\nVersion 3.0"}};
  for (const auto& s : strings) {
    WCHAR buf[80] = {};
    LoadStringW(program, s.id, buf, 80);
    EXPECT_EQ(std::u16string(buf), s.text) << s.id;
  }
}

// ---- the screen ----

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

int WINAPI AboutMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = OwnerProc;
  wc.lpszClassName = TEXT("AboutTestOwner");
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, TEXT("AboutTestOwner"), TEXT("Owner"), WS_VISIBLE, 0, 0, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ShowAbout(owner, GetModuleHandleW(nullptr), TEXT("Version 9"));
  DestroyWindow(owner);
  // A run that the script ends leaves its quit message behind; it must not end the next run's screen.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  return 7;
}

TEST_F(AboutTest, TheScreenTurnsNextIntoDoneAfterTheLastPageAndCloses) {
  const std::string next = "dump screen title=\"About\" soft1=\"Next\" soft2=\"Menu\"";
  const std::string done = "dump screen title=\"About\" soft1=\"Done\" soft2=\"Menu\"";
  const struct {
    const char* name;
    std::string script;
    bool closes;
    std::vector<std::string> screens;
  } rows[] = {
      {"three times Next", "key soft1 3\ndump\n", false, {next}},
      {"the fourth Next", "key soft1 4\ndump\n", false, {done}},
      {"Done closes", "key soft1 4\nkey soft1\n", true, {}},
      {"right and down move on too", "key right 2\nkey down 2\ndump\n", false, {done}},
      {"left from the first page does not end the pages", "key left\nkey up\ndump\n", false, {next}},
      {"Back closes", "key soft1\nkey back\n", true, {}},
      {"Done in the menu closes", "key soft2\nkey 1\n", true, {}},
      {"Next in the menu", "key soft2\nkey 2\nkey soft2\nkey 2\nkey soft2\nkey 2\nkey soft2\nkey 2\ndump\n", false,
       {done}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    gwes::ScriptRun run = gwes::RunScript(row.script, "", u"", AboutMain);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(!run.endedRunning, row.closes);
    if (row.closes) {
      EXPECT_EQ(run.exitCode, 7);
    }
    std::vector<std::string> screens;
    for (const std::string& line : Lines(run.transcript, "dump screen ")) screens.push_back(line);
    EXPECT_EQ(screens, row.screens) << testing::PrintToString(run.transcript);
    EXPECT_EQ(Lines(run.transcript, "msgbox "), std::vector<std::string>{}) << "closing is no failure";
  }
}

TEST_F(AboutTest, MenuItemsOpenTheSiteAndTheHelpPage) {
  gwes::ScriptRun run = gwes::RunScript("key soft2\ndump\nkey 3\nkey soft2\nkey 4\n", "", u"", AboutMain);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(Lines(run.transcript, "dump menu "),
            std::vector<std::string>{"dump menu items=\"Done|Next|Visit Website|Help\" hot=0"});
  std::vector<std::string> starts = Lines(run.transcript, "start ");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], "start program=\"\\\\Windows\\\\iexplore.exe\" args=\"https://m.tarsil.example/\"");
  EXPECT_EQ(starts[1].rfind("start program=\"\\\\Windows\\\\iexplore.exe\" args=", 0), 0u) << starts[1];
  EXPECT_NE(starts[1].find(".htm#about\""), std::string::npos) << starts[1];
}

TEST_F(AboutTest, ResizingTheScreenRecomposesItsPictureAndHelpOpensItsAnchor) {
  const AboutMarks marks = ReadAboutMarks();
  ASSERT_GE(marks.ringX, 0);
  const int ringX = marks.ringX;
  const COLORREF ring = marks.ring, barMiddle = marks.barMiddle;

  // What the page shows after it has been made 150 x 140: the bar and the logo at the new bottom.
  std::vector<COLORREF> seen;
  RECT client{};
  auto look = [&](size_t steps) {
    if (steps != 1 || !seen.empty()) return;
    HWND dialog = GetForegroundWindow();
    SetWindowPos(dialog, nullptr, 0, 30, 150, 140, SWP_NOZORDER);
    UpdateWindow(dialog);
    GetClientRect(dialog, &client);
    const int W = client.right, H = client.bottom;
    HDC dc = GetDC(dialog);
    for (POINT p : {POINT{0, H - 35 + 17}, POINT{W - 1, H - 35 + 17}, POINT{W - 104 + ringX, H - 35 + 17},
                    POINT{W - 104 + ringX - 1, H - 35 + 17}, POINT{0, H - 36}})
      seen.push_back(GetPixel(dc, p.x, p.y));
    ReleaseDC(dialog, dc);
    SendMessageW(dialog, WM_HELP, 0, 0);
  };
  gwes::ScriptRun run = gwes::RunScript("wait 1\nkey back\n", "", u"", AboutMain, look);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.exitCode, 7) << "Back closes the page";
  EXPECT_EQ(client.right, 150);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], barMiddle);
  EXPECT_EQ(seen[1], barMiddle);
  EXPECT_EQ(seen[2], ring);
  EXPECT_EQ(seen[3], barMiddle);
  EXPECT_NE(seen[4], BitmapPixel(IDB_ABOUT_BAR, 0, 0)) << "the bar stays 35 pixels high";
  std::vector<std::string> starts = Lines(run.transcript, "start ");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find(".htm#about\""), std::string::npos) << starts[0];
}

TEST_F(AboutTest, AScreenThatEndsOtherwiseThanByDoneSaysSo) {
  // The bar cannot be made to fail here, so the screen is ended the way that failure ends it.
  auto endAsWithoutBar = [](size_t steps) {
    if (steps == 1) EndDialog(GetForegroundWindow(), -10);
  };
  gwes::ScriptRun run = gwes::RunScript("answer OK\nwait 1\n", "", u"", AboutMain, endAsWithoutBar);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(Lines(run.transcript, "msgbox "),
            std::vector<std::string>{
                "msgbox title=\"About\" text=\"Unable to open About Screen.\" buttons=OK icon=NONE answer=OK"})
      << testing::PrintToString(run.transcript);
}

}  // namespace
