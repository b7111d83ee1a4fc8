// The message box's window: a dialog of the dialog manager over the work area with the icon, the text
// wrapped to the screen's width, and the buttons: on a phone the soft keys, drawn in a soft-key band of
// the box's own over the owner's bar; on a touch screen push buttons under the text.
//
// Sections: sizes and labels | the icons | layout and painting | the box's dialog | the soft-key
// band | opening and closing | keys.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "msgbox_internal.h"
#include "screen.h"

namespace gwes::msgbox {
namespace {

// ---- Sizes and labels ----
// A length given for the 96-dpi screen, on this screen.
int Px(int at96) {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  if (dpi <= 0) dpi = 96;
  return (at96 * dpi + 48) / 96;
}

const WCHAR* LabelOf(int id) {
  switch (id) {
    case IDOK: return TEXT("OK");
    case IDCANCEL: return TEXT("Cancel");
    case IDYES: return TEXT("Yes");
    case IDNO: return TEXT("No");
    case IDRETRY: return TEXT("Retry");
    case IDABORT: return TEXT("Abort");
    case IDIGNORE: return TEXT("Ignore");
    default: return TEXT("");
  }
}

bool IsButtonOf(const Box& box, int id) {
  return std::find(box.buttons->ids.begin(), box.buttons->ids.end(), id) != box.buttons->ids.end();
}

HFONT TextFont() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

// ---- The icons ----
// Drawn row by row: a disc for the stop, question and information signs, a triangle for the warning,
// with the sign's mark in bold in the middle.
void PaintIcon(HDC dc, const RECT& r, UINT type) {
  COLORREF fill, ink;
  const WCHAR* mark;
  bool triangle = false;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: fill = RGB(204, 32, 32), ink = RGB(255, 255, 255), mark = TEXT("X"); break;
    case MB_ICONQUESTION: fill = RGB(32, 88, 200), ink = RGB(255, 255, 255), mark = TEXT("?"); break;
    case MB_ICONEXCLAMATION:
      fill = RGB(240, 192, 0), ink = RGB(0, 0, 0), mark = TEXT("!"), triangle = true;
      break;
    case MB_ICONASTERISK: fill = RGB(32, 88, 200), ink = RGB(255, 255, 255), mark = TEXT("i"); break;
    default: return;
  }
  int size = r.right - r.left;
  HBRUSH brush = CreateSolidBrush(fill);
  double radius = size / 2.0;
  for (int y = 0; y < size; ++y) {
    double half;
    if (triangle) {
      half = (y + 1) * radius / size;
    } else {
      double dy = y + 0.5 - radius;
      half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
    }
    RECT row{r.left + static_cast<LONG>(std::lround(radius - half)), r.top + y,
             r.left + static_cast<LONG>(std::lround(radius + half)), r.top + y + 1};
    if (row.right > row.left) FillRect(dc, &row, brush);
  }
  DeleteObject(brush);
  LOGFONTW lf{};
  lf.lfHeight = -(triangle ? size * 3 / 5 : size * 3 / 4);
  lf.lfWeight = FW_BOLD;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font ? font : ShellFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ink);
  RECT at = r;
  if (triangle) at.top += size / 5;  // the triangle's body is low
  DrawTextW(dc, mark, 1, &at, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  if (font) DeleteObject(font);
}

// ---- Layout and painting ----
struct Layout {
  RECT icon{};                // empty when the box has no icon
  RECT text{};                // the whole text, however far it reaches below the box
  int textFoot = 0;           // where the text stops showing: the box's foot, or above the buttons
  int lineHeight = 0;
  std::vector<RECT> buttons;  // push buttons, in the order of the box's buttons
};

// Where everything goes in a box of `width` by `height` pixels: the icon at the top left, the text
// beside it wrapped to what is left of the width, the push buttons centred in a row below both (and
// never below the box's foot, a long text giving way to them).
Layout LayoutOf(const Box& box, int width, int height) {
  Layout l;
  int margin = Px(4);
  int left = margin;
  if (box.type & MB_ICONMASK) {
    int size = Px(20);
    l.icon = RECT{margin, margin, margin + size, margin + size};
    left = l.icon.right + margin + Px(2);
  }
  l.text = RECT{left, margin, std::max(left + 1, width - margin), margin};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, TextFont());
  RECT measure = l.text;
  DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &measure,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  l.text.bottom = l.text.top + (measure.bottom - measure.top);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  l.lineHeight = std::max<int>(1, tm.tmHeight);
  l.textFoot = height - margin;
  if (!box.softKeys) {
    int buttonHeight = tm.tmHeight + Px(8), gap = Px(6), total = 0;
    std::vector<int> widths;
    for (int id : box.buttons->ids) {
      SIZE s{};
      const WCHAR* label = LabelOf(id);
      GetTextExtentPoint32W(dc, label, static_cast<int>(std::char_traits<WCHAR>::length(label)), &s);
      widths.push_back(std::max<int>(s.cx + Px(16), Px(48)));
      total += widths.back();
    }
    total += gap * static_cast<int>(widths.size() - 1);
    int x = std::max(margin, (width - total) / 2);
    int y = std::min<int>(std::max(l.text.bottom, l.icon.bottom) + Px(10), height - margin - buttonHeight);
    l.textFoot = y - margin;
    for (int w : widths) {
      l.buttons.push_back(RECT{x, y, x + w, y + buttonHeight});
      x += w + gap;
    }
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return l;
}

void PaintBox(HWND dlg, const Box& box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dlg, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(dlg, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
  Layout l = LayoutOf(box, rc.right - rc.left, rc.bottom - rc.top);
  PaintIcon(dc, l.icon, box.type);
  HGDIOBJ old = SelectObject(dc, TextFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // A text taller than the box shows the part scrolled to, between the top margin and its foot.
  IntersectClipRect(dc, l.text.left, l.text.top, l.text.right, l.textFoot);
  RECT text = l.text;
  text.top -= box.scroll;
  text.bottom -= box.scroll;
  DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &text,
            DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  EndPaint(dlg, &ps);
}

// How far the rocker can scroll the text: until its last line sits at the foot of the box.
int ScrollLimit(const Box& box, int* lineHeight) {
  RECT rc;
  GetClientRect(box.dlg, &rc);
  Layout l = LayoutOf(box, rc.right - rc.left, rc.bottom - rc.top);
  *lineHeight = l.lineHeight;
  return std::max<int>(0, l.text.bottom - l.textFoot);
}

void Scroll(Box& box, bool down) {
  int line = 1;
  int limit = ScrollLimit(box, &line);
  int to = std::clamp(box.scroll + (down ? line : -line), 0, limit);
  if (to == box.scroll) return;
  box.scroll = to;
  InvalidateRect(box.dlg, nullptr, FALSE);
}

// ---- The box's dialog ----
Box* BoxOf(HWND hwnd) { return reinterpret_cast<Box*>(GetWindowLongPtrW(hwnd, DWLP_USER)); }

// The push buttons of a touch screen's box, the default one with the focus.
void MakePushButtons(HWND dlg, const Box& box) {
  RECT rc;
  GetClientRect(dlg, &rc);
  Layout l = LayoutOf(box, rc.right - rc.left, rc.bottom - rc.top);
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    int id = box.buttons->ids[i];
    const RECT& r = l.buttons[i];
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == box.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b = CreateWindowExW(0, TEXT("BUTTON"), LabelOf(id), style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, dlg, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                             nullptr);
    if (!b) continue;
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(TextFont()), FALSE);
    if (id == box.defaultId) SetFocus(b);
  }
}

INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  Box* box = BoxOf(dlg);
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      box = reinterpret_cast<Box*>(lParam);
      RECT work = WorkArea();
      MoveWindow(dlg, work.left, work.top, work.right - work.left, work.bottom - work.top, FALSE);
      if (!box->softKeys) MakePushButtons(dlg, *box);
      return FALSE;  // the focus is set: the default button, or on a phone the box itself
    }
    case WM_ERASEBKGND:
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);  // the paint covers the whole box
      return TRUE;
    case WM_PAINT:
      if (box) PaintBox(dlg, *box);
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (!box || box->answer) return TRUE;
      if (IsButtonOf(*box, id)) {
        box->answer = id;  // a push button clicked
      } else if (id == IDCANCEL && box->backId) {
        box->answer = box->backId;  // closed: as Back
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A standard template with no controls: the title is the box's, the system font, shown once built.
std::vector<WORD> BoxTemplate(const Box& box) {
  DLGTEMPLATE head{WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0, 0};
  std::vector<WORD> t(sizeof head / sizeof(WORD));
  std::memcpy(t.data(), &head, sizeof head);
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  t.insert(t.end(), box.title.begin(), box.title.end());
  t.push_back(0);
  return t;
}

// ---- The soft-key band ----
constexpr WCHAR kBandClass[] = TEXT("MessageBoxKeys");

LRESULT CALLBACK BandProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      SoftKeyLabel labels[2];
      if (const Box* box = reinterpret_cast<const Box*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
        labels[0].text = box->soft1;
        labels[1].text = box->soft2;
      }
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (!dc) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      PaintSoftKeyBand(dc, rc, labels);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

bool EnsureBandClass() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BandProc;
    wc.lpszClassName = kBandClass;
    ok = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return ok;
}

// On a phone the left key is the first button, or for three buttons the default one; the right key
// the second button, or for three the menu of them all.
void ChooseSoftKeys(Box& box) {
  const std::vector<int>& ids = box.buttons->ids;
  box.soft1 = LabelOf(ids.size() > 2 ? box.defaultId : ids[0]);
  box.soft2 = ids.size() == 2 ? LabelOf(ids[1]) : ids.size() > 2 ? TEXT("Menu") : TEXT("");
}

int ChooseFromMenu(Box& box) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  for (int id : box.buttons->ids) AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), LabelOf(id));
  RECT band{};
  GetWindowRect(box.band, &band);
  int chosen = static_cast<int>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN,
                                                 band.right, band.top, box.dlg, nullptr));
  DestroyMenu(menu);
  return IsButtonOf(box, chosen) ? chosen : 0;
}

}  // namespace

// ---- Opening and closing ----
bool OpenBoxWindow(Box& box, HWND owner) {
  box.softKeys = qrt::DeviceProfile() != "pocketpc";
  if (box.softKeys) ChooseSoftKeys(box);
  std::vector<WORD> tmpl = BoxTemplate(box);
  box.dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), owner, BoxProc,
                                       reinterpret_cast<LPARAM>(&box));
  if (!box.dlg) return false;
  if (box.softKeys) {
    if (!EnsureBandClass()) return false;
    ScreenMetrics s = CurrentScreen();
    box.band = CreateWindowExW(0, kBandClass, TEXT(""), WS_POPUP, 0, s.height - s.softKeyBarHeight, s.width,
                               s.softKeyBarHeight, box.dlg, nullptr, nullptr, nullptr);
    if (!box.band) return false;
    SetWindowLongPtrW(box.band, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
    ShowWindow(box.band, SW_SHOWNA);
    SetFocus(box.dlg);  // no control to hold it: the keys go to the box
  }
  // Painted now, so whatever looks at the screen while the box waits for its answer sees it.
  UpdateWindow(box.dlg);
  for (HWND c = GetWindow(box.dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) UpdateWindow(c);
  if (box.band) UpdateWindow(box.band);
  screen::ComposeBands(true);
  return true;
}

void CloseBoxWindow(Box& box) {
  if (box.band && IsWindow(box.band)) DestroyWindow(box.band);
  if (box.dlg && IsWindow(box.dlg)) DestroyWindow(box.dlg);
  box.band = box.dlg = nullptr;
}

// ---- Keys ----
bool BoxKey(Box& box, const MSG& m) {
  WPARAM vk = m.wParam;
  const std::vector<int>& ids = box.buttons->ids;
  if (vk == VK_TBACK) {
    if (box.backId) box.answer = box.backId;
    return true;
  }
  if (box.softKeys) {
    if (vk == VK_TSOFT1) {
      box.answer = ids.size() > 2 ? box.defaultId : ids[0];
    } else if (vk == VK_TSOFT2) {
      if (ids.size() == 2) box.answer = ids[1];
      if (ids.size() > 2) box.answer = ChooseFromMenu(box);
    } else if (vk == VK_TACTION) {
      box.answer = box.defaultId;
    } else if (vk == VK_UP || vk == VK_DOWN) {
      Scroll(box, vk == VK_DOWN);
    } else {
      return false;
    }
    return true;
  }
  HWND focus = GetFocus();
  switch (vk) {
    case VK_RETURN: {
      int id = focus && IsChild(box.dlg, focus) ? GetDlgCtrlID(focus) : 0;
      box.answer = IsButtonOf(box, id) ? id : box.defaultId;
      return true;
    }
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: {
      bool back = vk == VK_LEFT || vk == VK_UP;
      HWND next = GetNextDlgTabItem(box.dlg, focus && IsChild(box.dlg, focus) ? focus : nullptr, back);
      if (next) SetFocus(next);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace gwes::msgbox
