// The edit control's pixels: its background per state, the selection, the caret, and how little a
// keystroke repaints.
#include <algorithm>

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

}  // namespace
