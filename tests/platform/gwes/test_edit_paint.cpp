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
