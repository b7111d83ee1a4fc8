// The dialog manager: dialogs built from parsed templates, the platform's dialog class (DefDlgProcW),
// the modal loop, keyboard navigation (IsDialogMessageW) and the dialog item helpers.
//
// Sections: dialog state | fonts and dialog units | the dialog class | building a dialog |
// keyboard navigation | modal and modeless calls | item helpers.
//
// A modal dialog runs its loop on the calling thread inside whatever loop called it; its owner (the
// top-level window of the parent given) is disabled while it runs. Graphics and resources come from
// other components that may be absent in a given build, so they are looked up when first needed.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "gwes_internal.h"  // first: it brings the standard headers in before the platform's
#include "dialog_template.h"

using namespace gwes;

namespace {

// ---- Dialog state ----
struct DialogState {
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;       // from WM_SETFONT
  HFONT ownedFont = nullptr;  // created from the template's font block; deleted with the dialog
  int baseX = 0, baseY = 0;   // dialog base units in pixels
  HWND savedFocus = nullptr;  // the control that had the focus when the dialog was last deactivated
  WORD defId = IDOK;
  HWND disabledOwner = nullptr;
};

std::mutex& DialogLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<HWND, std::shared_ptr<DialogState>>& Dialogs() {
  static auto* dialogs = new std::map<HWND, std::shared_ptr<DialogState>>;
  return *dialogs;
}

std::shared_ptr<DialogState> StateOf(HWND hwnd) {
  std::lock_guard<std::mutex> hold(DialogLock());
  auto it = Dialogs().find(hwnd);
  return it == Dialogs().end() ? nullptr : it->second;
}

// The procedure and state of the dialog being created on this thread, taken up by its WM_NCCREATE
// so the dialog procedure already sees the messages of creation.
thread_local DLGPROC t_pendingProc = nullptr;
thread_local std::shared_ptr<DialogState> t_pendingState;

DLGPROC ProcOfDialog(HWND hwnd) {
  return reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
}

// ---- Fonts and dialog units ----

int DeviceDpi() {
  ScreenMetrics s = CurrentScreen();
  return (s.width == kSmartphoneHiresScreen.width && s.softKeyBarHeight == kSmartphoneHiresScreen.softKeyBarHeight)
             ? 131
             : 96;
}

// MulDiv's rounding: half away from zero.
int ScaleRound(int value, int mul, int div) {
  long long n = static_cast<long long>(value) * mul;
  long long q = (n >= 0 ? n + div / 2 : n - div / 2) / div;
  return static_cast<int>(q);
}

LOGFONTW SystemLogFont() {
  LOGFONTW lf{};
  HGDIOBJ font = GetStockObject(SYSTEM_FONT);
  if (font && GetObjectW(font, sizeof(lf), &lf) > 0 && lf.lfHeight != 0) return lf;
  lf = LOGFONTW{};
  lf.lfHeight = -ScaleRound(9, DeviceDpi(), 72);  // the device's system font is 9 points
  lf.lfWeight = FW_NORMAL;
  return lf;
}

// A font that cannot be measured (the host has no face for it at all): the cell height is taken as 1.2 em and the average width of the letters as
// 0.55 em, which is what the device's sans-serif faces measure (8 pt at 96 dpi gives 6 x 13).
void Approximate(const LOGFONTW& lf, int* baseX, int* baseY) {
  int em = lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight * 5 + 3) / 6;
  if (em <= 0) em = ScaleRound(9, DeviceDpi(), 72);
  *baseY = (em * 6 + 2) / 5;
  *baseX = (em * 11 + 10) / 20;
  if (*baseX < 1) *baseX = 1;
  if (*baseY < 1) *baseY = 1;
}

// The platform's rule: x is half the rounded-up average width of the 52 letters, y the font's height.
bool Measure(const LOGFONTW& lf, int* baseX, int* baseY) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW tm{};
  SIZE size{};
  static const WCHAR kLetters[] = TEXT("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  bool ok = font && GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kLetters, 52, &size);
  if (old) SelectObject(dc, old);
  if (font) DeleteObject(font);
  DeleteDC(dc);
  // Zeros or nonsense from the measuring must not divide the screen by 0.
  if (!ok || tm.tmHeight <= 0 || tm.tmHeight > 1000 || size.cx <= 0) return false;
  *baseX = (size.cx / 26 + 1) / 2;
  *baseY = tm.tmHeight;
  return *baseX > 0;
}

void BaseUnitsOf(const LOGFONTW& lf, int* baseX, int* baseY) {
  if (!Measure(lf, baseX, baseY)) Approximate(lf, baseX, baseY);
}

LOGFONTW TemplateLogFont(const DialogTemplate& t) {
  LOGFONTW lf{};
  lf.lfHeight = -ScaleRound(t.pointSize ? t.pointSize : 9, DeviceDpi(), 72);
  lf.lfWeight = t.extended ? t.weight : FW_NORMAL;
  lf.lfItalic = t.italic;
  lf.lfCharSet = t.extended ? t.charset : DEFAULT_CHARSET;
  size_t n = std::min(t.faceName.size(), static_cast<size_t>(LF_FACESIZE - 1));
  std::copy(t.faceName.begin(), t.faceName.begin() + static_cast<std::ptrdiff_t>(n), lf.lfFaceName);
  return lf;
}

// ---- The dialog class ----
void EnsureDialogClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    // The page between the controls is the window colour; without a brush nothing would erase it and
    // the screen beneath would show through the gaps.
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = WC_DIALOG;
    RegisterClassW(&wc);
  });
}

// Messages whose answer is the dialog procedure's return value itself rather than DWLP_MSGRESULT.
bool AnswersDirectly(UINT msg) {
  switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      return true;
    default:
      return false;
  }
}

HWND FirstTabStop(HWND dlg) { return GetNextDlgTabItem(dlg, nullptr, FALSE); }

void FocusControl(HWND ctl) {
  SetFocus(ctl);
  // An edit control entered from the keyboard has its whole text selected, ready to be typed over.
  if (SendMessageW(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
}

LRESULT DefaultDialogMessage(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<DialogState> st = StateOf(dlg);
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_CLOSE:
      // Closing a dialog is the same as choosing Cancel; the dialog procedure decides what that does.
      PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      return 0;
    case WM_ACTIVATE:
      if (!st) break;
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(dlg, f)) st->savedFocus = f;
      } else if (st->savedFocus && IsWindow(st->savedFocus) && IsChild(dlg, st->savedFocus)) {
        SetFocus(st->savedFocus);
      }
      return 0;  // the dialog window itself never keeps the focus while a control can have it
    case WM_SETFOCUS: {
      HWND target = (st && st->savedFocus && IsWindow(st->savedFocus) && IsChild(dlg, st->savedFocus))
                        ? st->savedFocus
                        : FirstTabStop(dlg);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_SETFONT:
      if (st) st->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return st ? reinterpret_cast<LRESULT>(st->font) : 0;
    case DM_GETDEFID:
      return st ? MAKELRESULT(st->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (st) st->defId = static_cast<WORD>(wParam);
      return TRUE;
    case WM_NCDESTROY:
      if (st) {
        if (st->ownedFont) {
          DeleteObject(st->ownedFont);
          st->ownedFont = nullptr;
        }
        std::lock_guard<std::mutex> hold(DialogLock());
        Dialogs().erase(dlg);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(dlg, msg, wParam, lParam);
}

}  // namespace

extern "C" LRESULT DefDlgProcW(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE && t_pendingState) {
    {
      std::lock_guard<std::mutex> hold(DialogLock());
      Dialogs()[dlg] = t_pendingState;
    }
    t_pendingState = nullptr;
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(t_pendingProc));
    t_pendingProc = nullptr;
  }
  if (DLGPROC proc = ProcOfDialog(dlg)) {
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(dlg, msg, wParam, lParam);
    if (msg == WM_INITDIALOG || (handled && AnswersDirectly(msg))) return handled;
    if (handled && msg != WM_NCDESTROY) return IsWindow(dlg) ? GetWindowLongPtrW(dlg, DWLP_MSGRESULT) : 0;
    if (!IsWindow(dlg)) return 0;
  }
  return DefaultDialogMessage(dlg, msg, wParam, lParam);
}

// ---- Building a dialog ----
namespace {

// A template read through a pointer alone carries no size; this bounds how far the parser may go.
constexpr size_t kIndirectTemplateLimit = 1u << 20;

HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
    HWND parent = GetParent(hwnd);
    if (!parent) break;
    hwnd = parent;
  }
  return hwnd;
}

LPCWSTR ClassOf(const NameOrOrdinal& cls, LPCWSTR fallback) {
  switch (cls.kind) {
    case NameOrOrdinal::Kind::String: return cls.text.c_str();
    case NameOrOrdinal::Kind::Ordinal: {
      const WCHAR* name = PredefinedClassName(cls.ordinal);
      return name ? name : MAKEINTATOM(cls.ordinal);
    }
    default: return fallback;
  }
}

LPCWSTR TitleOf(const NameOrOrdinal& title) {
  switch (title.kind) {
    case NameOrOrdinal::Kind::String: return title.text.c_str();
    case NameOrOrdinal::Kind::Ordinal: return MAKEINTRESOURCEW(title.ordinal);  // an icon or bitmap id
    default: return TEXT("");
  }
}

// Builds the dialog and its controls, sends WM_INITDIALOG and applies its focus rule. Null (with the
// failing call's last error) when the dialog or one of its controls cannot be created.
HWND BuildDialog(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM init,
                 bool modal) {
  EnsureDialogClass();
  auto st = std::make_shared<DialogState>();
  st->modal = modal;
  LOGFONTW lf = t.hasFont ? TemplateLogFont(t) : SystemLogFont();
  BaseUnitsOf(lf, &st->baseX, &st->baseY);
  if (t.hasFont) {
    st->ownedFont = CreateFontIndirectW(&lf);
  }

  DWORD style = t.style & ~WS_VISIBLE;  // shown once WM_INITDIALOG has set it up
  bool child = (style & WS_CHILD) != 0;
  // A dialog that is not a child is the one kind of owned window the device has: a pop-up.
  if (!child) style |= WS_POPUP;
  HWND owner = child ? parent : TopLevelOf(parent);
  RECT r{ScaleRound(t.x, st->baseX, 4), ScaleRound(t.y, st->baseY, 8), 0, 0};
  int width = ScaleRound(t.cx, st->baseX, 4), height = ScaleRound(t.cy, st->baseY, 8);
  if (!child && (t.style & DS_CENTER)) {
    RECT work = WorkArea();
    r.left = work.left + ((work.right - work.left) - width) / 2;
    r.top = work.top + ((work.bottom - work.top) - height) / 2;
  } else if (!child && owner && !(t.style & DS_ABSALIGN)) {
    RECT o{};
    GetWindowRect(owner, &o);  // coordinates count from the owner's client area
    r.left += o.left;
    r.top += o.top;
  }

  t_pendingProc = proc;
  t_pendingState = st;
  HWND dlg = CreateWindowExW(t.exStyle, ClassOf(t.windowClass, WC_DIALOG), TitleOf(t.title), style, r.left, r.top,
                             width, height, owner, nullptr, instance, nullptr);
  t_pendingProc = nullptr;
  t_pendingState = nullptr;
  if (!dlg) return nullptr;
  if (!StateOf(dlg)) {
    // A template class whose procedure does not hand creation to DefDlgProcW: keep the state anyway.
    std::lock_guard<std::mutex> hold(DialogLock());
    Dialogs()[dlg] = st;
  }
  if (st->ownedFont) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(st->ownedFont), FALSE);

  for (const DialogItem& item : t.items) {
    LPVOID data = item.creationData.empty() ? nullptr : const_cast<BYTE*>(item.creationData.data());
    HWND ctl = CreateWindowExW(item.exStyle, ClassOf(item.windowClass, TEXT("")), TitleOf(item.title),
                               item.style | WS_CHILD, ScaleRound(item.x, st->baseX, 4),
                               ScaleRound(item.y, st->baseY, 8), ScaleRound(item.cx, st->baseX, 4),
                               ScaleRound(item.cy, st->baseY, 8), dlg,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance, data);
    if (!ctl) {
      if (t.style & DS_NOFAILCREATE) continue;
      DWORD error = GetLastError();
      DestroyWindow(dlg);
      SetLastError(error);
      return nullptr;
    }
    if (st->font) SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(st->font), FALSE);
  }

  HWND first = FirstTabStop(dlg);
  LRESULT setFocus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
  if (!IsWindow(dlg)) return nullptr;  // the dialog procedure destroyed its own dialog
  // TRUE: the dialog manager gives the focus to the control WM_INITDIALOG proposed; FALSE: the dialog
  // procedure has set it.
  if (setFocus && first) FocusControl(first);
  HWND f = GetFocus();
  if (f && IsChild(dlg, f)) st->savedFocus = f;
  if ((t.style & WS_VISIBLE) || (modal && !st->ended)) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

HWND BuildFromBytes(HINSTANCE instance, const void* bytes, size_t size, HWND parent, DLGPROC proc, LPARAM init,
                    bool modal) {
  DialogTemplate t;
  if (ParseDialogTemplate(bytes, size, &t) != TemplateError::None) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return BuildDialog(instance, t, parent, proc, init, modal);
}

void ReenableOwner(DialogState& st) {
  HWND owner = st.disabledOwner;
  st.disabledOwner = nullptr;
  if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
}

INT_PTR RunModal(HINSTANCE instance, const void* bytes, size_t size, HWND parent, DLGPROC proc, LPARAM init) {
  HWND dlg = BuildFromBytes(instance, bytes, size, parent, proc, init, true);
  if (!dlg) return -1;
  std::shared_ptr<DialogState> st = StateOf(dlg);
  if (!st) return -1;
  HWND owner = TopLevelOf(parent);
  if (!st->ended && owner && owner != dlg && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    st->disabledOwner = owner;
  }
  MSG m;
  while (!st->ended && IsWindow(dlg)) {
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      // The program is quitting: the dialog ends and the caller's own loop sees the quit too.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessageW(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  INT_PTR result = st->ended ? st->result : 0;
  ReenableOwner(*st);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

// The template resource of a module, through the resource calls of the kernel.
bool FindTemplate(HINSTANCE instance, LPCWSTR name, const void** bytes, size_t* size) {
  HRSRC res = FindResourceW(instance, name, RT_DIALOG);
  if (!res) return false;
  HGLOBAL data = LoadResource(instance, res);
  *bytes = data ? LockResource(data) : nullptr;
  *size = SizeofResource(instance, res);
  if (!*bytes) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

// ---- Modal and modeless calls ----
extern "C" INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                           LPARAM init) {
  if (!tmpl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (parent && !IsWindow(parent)) return -1;  // IsWindow has set ERROR_INVALID_WINDOW_HANDLE
  return RunModal(instance, tmpl, kIndirectTemplateLimit, parent, proc, init);
}

extern "C" INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  const void* bytes = nullptr;
  size_t size = 0;
  if (!FindTemplate(instance, name, &bytes, &size)) return -1;
  if (parent && !IsWindow(parent)) return -1;
  return RunModal(instance, bytes, size, parent, proc, init);
}

extern "C" HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                           LPARAM init) {
  if (!tmpl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (parent && !IsWindow(parent)) return nullptr;
  return BuildFromBytes(instance, tmpl, kIndirectTemplateLimit, parent, proc, init, false);
}

extern "C" HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  const void* bytes = nullptr;
  size_t size = 0;
  if (!FindTemplate(instance, name, &bytes, &size)) return nullptr;
  if (parent && !IsWindow(parent)) return nullptr;
  return BuildFromBytes(instance, bytes, size, parent, proc, init, false);
}

extern "C" BOOL EndDialog(HWND dlg, INT_PTR result) {
  std::shared_ptr<DialogState> st = StateOf(dlg);
  if (!st) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  st->ended = true;
  st->result = result;
  // The owner comes back before the dialog goes, so activation returns to it and not elsewhere.
  ReenableOwner(*st);
  ShowWindow(dlg, SW_HIDE);
  PostMessageW(dlg, WM_NULL, 0, 0);  // wakes the modal loop if it is waiting
  return TRUE;
}

// ---- Keyboard navigation ----
extern "C" HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!IsWindow(dlg)) return nullptr;
  std::vector<HWND> stops;
  for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    // The dialog's own visibility does not count: WM_INITDIALOG runs before the dialog is shown.
    DWORD s = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    if ((s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED)) stops.push_back(h);
  }
  if (stops.empty()) return ctl;
  size_t at = stops.size();
  for (size_t i = 0; i < stops.size(); ++i) {
    if (stops[i] == ctl) at = i;
  }
  if (at == stops.size()) return previous ? stops.back() : stops.front();
  size_t n = stops.size();
  return stops[previous ? (at + n - 1) % n : (at + 1) % n];
}

extern "C" BOOL IsDialogMessageW(HWND dlg, LPMSG msg) {
  if (!dlg || !msg || !IsWindow(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    HWND focus = GetFocus();
    HWND ctl = (focus && IsChild(dlg, focus)) ? focus : msg->hwnd;
    LRESULT code = ctl != dlg ? SendMessageW(ctl, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
    if (!(code & DLGC_WANTMESSAGE)) {
      switch (msg->wParam) {
        case VK_UP:
        case VK_DOWN:
          // The rocker moves between the tab stops, wrapping; a list or multi-line edit keeps its arrows.
          if (code & DLGC_WANTARROWS) break;
          if (HWND next = GetNextDlgTabItem(dlg, ctl == dlg ? nullptr : ctl, msg->wParam == VK_UP)) {
            if (next != ctl) FocusControl(next);
          }
          return TRUE;
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          if (HWND next = GetNextDlgTabItem(dlg, ctl == dlg ? nullptr : ctl, GetKeyState(VK_SHIFT) < 0)) {
            if (next != ctl) FocusControl(next);
          }
          return TRUE;
        case VK_RETURN: {
          LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
          WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : static_cast<WORD>(IDOK);
          HWND button = GetDlgItem(dlg, id);
          if (button && !IsWindowEnabled(button)) return TRUE;  // a disabled default button does nothing
          SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return TRUE;
        }
        case VK_ESCAPE:
          SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
          return TRUE;
        default:
          break;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

// ---- Dialog units ----
extern "C" BOOL MapDialogRect(HWND dlg, LPRECT rect) {
  std::shared_ptr<DialogState> st = StateOf(dlg);
  if (!st) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  rect->left = ScaleRound(rect->left, st->baseX, 4);
  rect->right = ScaleRound(rect->right, st->baseX, 4);
  rect->top = ScaleRound(rect->top, st->baseY, 8);
  rect->bottom = ScaleRound(rect->bottom, st->baseY, 8);
  return TRUE;
}

extern "C" LONG GetDialogBaseUnits(void) {
  int x = 0, y = 0;
  BaseUnitsOf(SystemLogFont(), &x, &y);
  return MAKELONG(x, y);
}

// ---- Item helpers ----
extern "C" LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND ctl = GetDlgItem(dlg, id);
  return ctl ? SendMessageW(ctl, msg, wParam, lParam) : 0;
}

extern "C" UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR buffer, int cchMax) {
  HWND ctl = GetDlgItem(dlg, id);
  if (!ctl) {
    if (buffer && cchMax > 0) buffer[0] = 0;
    return 0;
  }
  int n = GetWindowTextW(ctl, buffer, cchMax);
  return n > 0 ? static_cast<UINT>(n) : 0;
}

extern "C" BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
  HWND ctl = GetDlgItem(dlg, id);
  return ctl ? SetWindowTextW(ctl, text) : FALSE;
}

extern "C" UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND ctl = GetDlgItem(dlg, id);
  if (!ctl) return 0;
  int len = GetWindowTextLengthW(ctl);
  std::u16string text(static_cast<size_t>(len > 0 ? len : 0) + 1, u'\0');
  int got = GetWindowTextW(ctl, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  size_t digits = 0;
  unsigned long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    value = value * 10 + static_cast<unsigned>(text[i] - u'0');
    if (value > 0xFFFFFFFFull) return 0;  // out of range
  }
  while (i < text.size() && text[i] == u' ') ++i;
  if (digits == 0 || i != text.size()) return 0;  // nothing to translate, or text after the number
  if (isSigned) {
    if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    long long v = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    return static_cast<UINT>(static_cast<int>(v));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

extern "C" BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  std::string digits = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextW(dlg, id, std::u16string(digits.begin(), digits.end()).c_str());
}

extern "C" BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND ctl = GetDlgItem(dlg, id);
  if (!ctl) return FALSE;
  SendMessageW(ctl, BM_SETCHECK, check, 0);
  return TRUE;
}

extern "C" UINT IsDlgButtonChecked(HWND dlg, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dlg, id, BM_GETCHECK, 0, 0));
}
