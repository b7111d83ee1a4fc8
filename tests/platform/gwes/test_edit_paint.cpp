// The edit control's pixels: its background per state, the selection, the caret, and how little a
// keystroke repaints.
#include <algorithm>
#include <functional>
#include <vector>

#include "test_edit_support.h"

using namespace edittest;

namespace {

class EditPaintTest : public EditTest {
 protected:
  // How many pixels of the client area's row band [y0, y1) have the colour.
  static int Count(HWND h, int y0, int y1, COLORREF colour) {
    UpdateWindow(h);
    Pump();
    RECT rc{};
    GetClientRect(h, &rc);
    HDC dc = GetDC(h);
    int n = 0;
    for (int y = y0; y < y1 && y < rc.bottom; ++y)
      for (int x = 0; x < rc.right; ++x) n += GetPixel(dc, x, y) == colour;
    ReleaseDC(h, dc);
    return n;
  }
  static int LineHeight(HWND h) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return tm.tmHeight + tm.tmExternalLeading;
  }
};

TEST_F(EditPaintTest, TextSelectionAndLooksPerState) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE, TEXT("hello\r\nworld"));
  int h = LineHeight(e);
  COLORREF window = GetSysColor(COLOR_WINDOW), ink = GetSysColor(COLOR_WINDOWTEXT);
  COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), face = GetSysColor(COLOR_BTNFACE);
  EXPECT_GT(Count(e, 0, h, window), 0);
  EXPECT_GT(Count(e, 0, h, ink), 0);                  // the text's ink on the first row
  EXPECT_EQ(Count(e, 0, 2 * h, highlight), 0);
  SendMessageW(e, EM_SETSEL, 7, 12);                 // "world", on the second row
  EXPECT_EQ(Count(e, 0, h, highlight), 0);
  EXPECT_GT(Count(e, h, 2 * h, highlight), 0);
  SendMessageW(e, EM_SETREADONLY, TRUE, 0);
  InvalidateRect(e, nullptr, FALSE);
  EXPECT_EQ(Count(e, 2 * h, 3 * h, window), 0);
  EXPECT_GT(Count(e, 2 * h, 3 * h, face), 0);         // read-only: the face colour behind the text
  SendMessageW(e, EM_SETREADONLY, FALSE, 0);
  EnableWindow(e, FALSE);
  EXPECT_GT(Count(e, 0, h, GetSysColor(COLOR_GRAYTEXT)), 0);  // disabled: grey text
}

TEST_F(EditPaintTest, CaretShowsWithTheFocus) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE, TEXT(""));
  int h = LineHeight(e);
  COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_GT(Count(e, 0, h, ink), 0);  // an empty field with the focus shows its caret
  SetFocus(parent);
  Pump();
  EXPECT_EQ(Count(e, 0, h, ink), 0);
}

TEST_F(EditPaintTest, AKeystrokeRepaintsItsRowOnly) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE, TEXT("one\r\ntwo\r\nthree"));
  int h = LineHeight(e);
  UpdateWindow(e);
  Pump();
  SendMessageW(e, EM_SETSEL, 1, 1);
  UpdateWindow(e);
  Pump();
  SendMessageW(e, WM_CHAR, 'x', 1);
  RECT dirty{};
  ASSERT_TRUE(GetUpdateRect(e, &dirty, FALSE));
  EXPECT_EQ(dirty.top, 0);
  EXPECT_LE(dirty.bottom, h);  // the first row, not the rows below
  UpdateWindow(e);
  Pump();
  SendMessageW(e, WM_CHAR, '\r', 1);  // a new line moves the rows below: they are repainted too
  ASSERT_TRUE(GetUpdateRect(e, &dirty, FALSE));
  RECT rc{};
  GetClientRect(e, &rc);
  EXPECT_GE(dirty.bottom, std::min<LONG>(3 * h, rc.bottom));
}

// Rows that only move are moved on the screen as they are: after every step the screen must hold
// exactly what painting the whole control again gives, also where another window covered part of it
// while it moved.
TEST_F(EditPaintTest, MovedRowsLookAsIfPaintedAgain) {
  // The control's pixels as the screen shows them, leaving out what lies under `cover` (screen
  // coordinates; the control is at the screen's origin).
  auto pixels = [](HWND h, RECT cover = RECT{}) {
    UpdateWindow(h);
    Pump();
    RECT rc{};
    GetClientRect(h, &rc);
    HDC dc = GetDC(nullptr);
    std::vector<COLORREF> out;
    for (int y = 0; y < rc.bottom; ++y)
      for (int x = 0; x < rc.right; ++x) {
        bool under = x >= cover.left && x < cover.right && y >= cover.top && y < cover.bottom;
        out.push_back(under ? 0xFFFFFFFFu : GetPixel(dc, x, y));
      }
    ReleaseDC(nullptr, dc);
    return out;
  };
  auto typeAt = [](HWND h, DWORD at, const char16_t* text) {
    SendMessageW(h, EM_SETSEL, at, at);
    for (const char16_t* c = text; *c; ++c) SendMessageW(h, WM_CHAR, *c, 1);
  };
  auto key = [](HWND h, WPARAM vk, int times) {
    for (int i = 0; i < times; ++i) SendMessageW(h, WM_KEYDOWN, vk, 1);
  };
  auto nothing = [](HWND) {};
  // Each step: what is painted before it, then the change whose repaint is looked at.
  struct Step {
    const char* what;
    std::function<void(HWND)> before, change;
    bool partial;  // less than the whole control is painted again
  } steps[] = {
      {"a word wraps to a new row", nothing, [&](HWND h) { typeAt(h, 9, u" lengthening"); }, true},
      {"the row goes again", [&](HWND h) { for (int i = 0; i < 10; ++i) SendMessageW(h, WM_CHAR, '\b', 1); },
       [&](HWND h) { SendMessageW(h, WM_CHAR, '\b', 1); }, true},
      {"a line break", nothing, [&](HWND h) { typeAt(h, 3, u"\r"); }, false},
      {"down past the bottom", [&](HWND h) { SendMessageW(h, EM_SETSEL, 0, 0); key(h, VK_DOWN, 3); },
       [&](HWND h) { key(h, VK_DOWN, 1); }, true},
      {"up past the top", [&](HWND h) { key(h, VK_DOWN, 2); key(h, VK_UP, 5); }, [&](HWND h) { key(h, VK_UP, 1); }, true},
      {"typing at the bottom row", [&](HWND h) { SendMessageW(h, EM_SETSEL, 0, 0); key(h, VK_DOWN, 3); key(h, VK_END, 1); },
       [&](HWND h) { for (const char16_t* c = u" wider and wider"; *c; ++c) SendMessageW(h, WM_CHAR, *c, 1); }, true},
      {"a page down", nothing, [&](HWND h) { key(h, VK_NEXT, 1); }, false},
      {"typing in a line taller than the screen, its top row on screen",
       [&](HWND h) {
         SendMessageW(h, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
         for (int i = 0; i < 12; ++i) typeAt(h, 0x7FFFFFFF, u" some more words");
       },
       [&](HWND h) { for (const char16_t* c = u" and on and on"; *c; ++c) SendMessageW(h, WM_CHAR, *c, 1); }, true},
  };
  for (bool covered : {false, true}) {
    HWND e = CreateWindowExW(0, TEXT("EDIT"), TEXT("one two\r\nthree four five\r\nsix\r\nseven\r\neight\r\n"
                                                   "nine\r\nten\r\neleven\r\ntwelve\r\nthirteen\r\nfourteen"),
                             WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 90, 4 * LineHeight(parent) + 3, parent, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    SetFocus(e);
    pixels(e);
    for (const Step& step : steps) {
      HWND cover = nullptr;
      RECT coverRect{};
      if (covered) {
        cover = CreateWindowExW(0, TEXT("STATIC"), TEXT("over"), WS_POPUP | WS_VISIBLE | WS_BORDER, 20, 5, 40,
                                LineHeight(parent) * 2, parent, nullptr, nullptr, nullptr);
        GetWindowRect(cover, &coverRect);
        UpdateWindow(cover);
        Pump();
      }
      step.before(e);
      pixels(e);
      step.change(e);
      RECT dirty{}, rc{};
      GetClientRect(e, &rc);
      bool some = GetUpdateRect(e, &dirty, FALSE);
      if (!covered && step.partial) {
        EXPECT_TRUE(!some || dirty.bottom - dirty.top < rc.bottom) << step.what;
      }
      std::vector<COLORREF> shown = pixels(e, coverRect);
      if (cover) DestroyWindow(cover);
      InvalidateRect(e, nullptr, TRUE);
      EXPECT_EQ(shown, pixels(e, coverRect)) << step.what << (covered ? ", partly covered" : "");
    }
    DestroyWindow(e);
  }
}

}  // namespace

namespace {

// ES_CENTER and ES_RIGHT place each row in the middle or at the right of the field; the left edge is
// the default.
TEST_F(EditPaintTest, RowsAreAlignedAsTheStyleSays) {
  COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  auto inkSpan = [&](HWND h, int* first, int* last) {
    UpdateWindow(h);
    Pump();
    RECT rc{};
    GetClientRect(h, &rc);
    HDC dc = GetDC(h);
    *first = rc.right, *last = -1;
    for (int y = 0; y < LineHeight(h); ++y)
      for (int x = 0; x < rc.right; ++x)
        if (GetPixel(dc, x, y) == ink) *first = std::min(*first, x), *last = std::max(*last, x);
    ReleaseDC(h, dc);
    return rc.right;
  };
  int spans[3][2] = {};
  int width = 0, leftMargin = 0, rightMargin = 0;
  const DWORD styles[] = {ES_LEFT, ES_CENTER, ES_RIGHT};
  for (int i = 0; i < 3; ++i) {
    HWND e = Make(TEXT("EDIT"), ES_MULTILINE | ES_READONLY | styles[i], TEXT("Ab"));
    SetFocus(parent);  // no caret in the way
    width = inkSpan(e, &spans[i][0], &spans[i][1]);
    const LRESULT margins = SendMessageW(e, EM_GETMARGINS, 0, 0);
    leftMargin = LOWORD(margins), rightMargin = HIWORD(margins);
    DestroyWindow(e);
  }
  ASSERT_GE(spans[0][1], spans[0][0]) << "the text has ink";
  // The row's advance in the field's font (the system font), as the layout measures it.
  HDC dc = GetDC(parent);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SIZE extent{};
  GetTextExtentPoint32W(dc, TEXT("Ab"), 2, &extent);
  SelectObject(dc, old);
  ReleaseDC(parent, dc);
  const int free = width - leftMargin - rightMargin - extent.cx;
  ASSERT_GT(free, 0);
  EXPECT_LT(spans[0][0], leftMargin + 3) << "left";
  EXPECT_EQ(spans[1][0] - spans[0][0], free / 2) << "centred";
  EXPECT_EQ(spans[2][0] - spans[0][0], free) << "right";
  EXPECT_EQ(spans[1][1] - spans[1][0], spans[0][1] - spans[0][0]);
  EXPECT_EQ(spans[2][1] - spans[2][0], spans[0][1] - spans[0][0]);
}

// The scroll bars: their room is kept whether or not there is anything to scroll, the bar shows only
// when there is, its thumb follows what is on screen, rows stop at the bars, and a scroll through the
// control's messages repaints what it moved.
TEST_F(EditPaintTest, ScrollBarsShowWhatIsOnScreen) {
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  const COLORREF track = GetSysColor(COLOR_SCROLLBAR), edge = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  // The rows [y0, y1) of the strip [x0, x1) holding the colour, or {-1, -1}.
  auto span = [](HWND h, int x0, int x1, int y0, int y1, COLORREF colour) {
    UpdateWindow(h);
    Pump();
    HDC dc = GetDC(h);
    int first = -1, last = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (GetPixel(dc, x, y) == colour) {
          if (first < 0) first = y;
          last = y;
        }
    ReleaseDC(h, dc);
    return std::pair<int, int>{first, last < 0 ? -1 : last + 1};
  };
  std::u16string lines;
  for (int i = 0; i < 40; ++i) lines += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\r\n";
  const int w = 96, hgt = std::min(96, 5 * LineHeight(parent) + cy);  // inside the 100 x 100 parent
  HWND e = CreateWindowExW(0, TEXT("EDIT"), TEXT("short"), WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL,
                           0, 0, w, hgt, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  SetFocus(e);
  // Nothing to scroll: no bar is drawn in the room kept for it.
  EXPECT_EQ(span(e, w - cx, w, 0, hgt, track).first, -1);
  EXPECT_EQ(span(e, 0, w, hgt - cy, hgt, track).first, -1);

  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lines.c_str()));
  auto atTop = span(e, w - cx, w, 0, hgt - cy, edge);
  ASSERT_GE(atTop.first, 0) << "a long text shows the vertical thumb";
  EXPECT_LT(atTop.first, 3);
  EXPECT_EQ(span(e, 0, w - cx, hgt - cy, hgt, track).first, -1) << "short lines: nothing to scroll sideways";

  // EM_LINESCROLL moves the thumb and the rows, and what shows is what a whole repaint gives.
  SendMessageW(e, EM_LINESCROLL, 0, 20);
  auto middle = span(e, w - cx, w, 0, hgt - cy, edge);
  EXPECT_GT(middle.first, atTop.first + 10);
  HDC dc = GetDC(e);
  COLORREF before = GetPixel(dc, 2, LineHeight(parent) / 2);
  ReleaseDC(e, dc);
  std::vector<COLORREF> moved, whole;
  auto grab = [&](std::vector<COLORREF>& out) {
    UpdateWindow(e);
    Pump();
    HDC d = GetDC(e);
    out.clear();
    for (int y = 0; y < hgt; ++y)
      for (int x = 0; x < w; ++x) out.push_back(GetPixel(d, x, y));
    ReleaseDC(e, d);
  };
  grab(moved);
  InvalidateRect(e, nullptr, TRUE);
  grab(whole);
  for (size_t i = 0; i < moved.size(); ++i) if (moved[i] != whole[i]) { fprintf(stderr, "DIFF at %zu,%zu %06x %06x\n", i % w, i / w, (unsigned)moved[i], (unsigned)whole[i]); break; }
  EXPECT_EQ(moved, whole);
  (void)before;

  // WM_VSCROLL SB_BOTTOM: the thumb at the bottom of its track.
  SendMessageW(e, WM_VSCROLL, SB_BOTTOM, 0);
  auto atBottom = span(e, w - cx, w, 0, hgt - cy, edge);
  EXPECT_GT(atBottom.second, hgt - cy - 3);
  grab(moved);
  InvalidateRect(e, nullptr, TRUE);
  grab(whole);
  for (size_t i = 0; i < moved.size(); ++i) if (moved[i] != whole[i]) { fprintf(stderr, "DIFF at %zu,%zu %06x %06x\n", i % w, i / w, (unsigned)moved[i], (unsigned)whole[i]); break; }
  EXPECT_EQ(moved, whole);

  // A line wider than the text area: it stops at the bar, and the horizontal thumb moves with
  // WM_HSCROLL.
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW")));
  EXPECT_EQ(span(e, w - cx, w, 0, hgt - cy, ink).first, -1);
  auto left = span(e, 0, w - cx, hgt - cy, hgt, edge);
  ASSERT_GE(left.first, 0) << "a long line shows the horizontal thumb";
  HDC d2 = GetDC(e);
  int thumbLeft = -1;
  for (int x = 0; x < w - cx && thumbLeft < 0; ++x)
    if (GetPixel(d2, x, hgt - cy / 2) == edge) thumbLeft = x;
  ReleaseDC(e, d2);
  SendMessageW(e, WM_HSCROLL, SB_PAGERIGHT, 0);
  UpdateWindow(e);
  Pump();
  HDC d3 = GetDC(e);
  int thumbLeftAfter = -1;
  for (int x = 0; x < w - cx && thumbLeftAfter < 0; ++x)
    if (GetPixel(d3, x, hgt - cy / 2) == edge) thumbLeftAfter = x;
  ReleaseDC(e, d3);
  EXPECT_GT(thumbLeftAfter, thumbLeft);
  DestroyWindow(e);
}

// WS_BORDER gives EDIT, LISTBOX and STATIC a one-pixel frame in the window frame colour, with what they
// show kept inside it; without the style there is none.
TEST_F(EditPaintTest, BorderedControlsHaveAFrame) {
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  struct Row {
    const WCHAR* cls;
    DWORD style;
  } rows[] = {{TEXT("EDIT"), 0}, {TEXT("EDIT"), ES_MULTILINE | WS_VSCROLL}, {TEXT("LISTBOX"), 0}, {TEXT("STATIC"), 0}};
  for (const Row& r : rows) {
    for (bool bordered : {false, true}) {
      SCOPED_TRACE(testing::Message() << qrt::ToUtf8(r.cls) << (bordered ? " with" : " without") << " WS_BORDER");
      HWND h = Make(r.cls, r.style | (bordered ? WS_BORDER : 0), TEXT("WWWWWWWWWWWWWWWWWWWW"));
      if (std::u16string(r.cls) == u"LISTBOX") SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("WWWWWWWWWWWWWWWWWWWW")));
      InvalidateRect(h, nullptr, TRUE);
      UpdateWindow(h);
      Pump();
      RECT rc{};
      GetClientRect(h, &rc);
      HDC dc = GetDC(h);
      int edge = 0, inside = 0;
      for (int x = 0; x < rc.right; ++x) {
        edge += GetPixel(dc, x, 0) == frame;
        edge += GetPixel(dc, x, rc.bottom - 1) == frame;
      }
      for (int y = 0; y < rc.bottom; ++y) {
        edge += GetPixel(dc, 0, y) == frame;
        edge += GetPixel(dc, rc.right - 1, y) == frame;
      }
      for (int y = 1; y < rc.bottom - 1; ++y) inside += GetPixel(dc, 1, y) == frame;
      ReleaseDC(h, dc);
      if (bordered) {
        EXPECT_EQ(edge, 2 * rc.right + 2 * rc.bottom);
      } else {
        EXPECT_LT(edge, rc.right) << "no frame without the style";
      }
      EXPECT_LT(inside, rc.bottom - 2) << "the content stays inside the frame";
      DestroyWindow(h);
    }
  }
}

}  // namespace
