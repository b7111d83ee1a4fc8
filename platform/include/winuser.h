// Windows, messages, input and the base controls of the device (gwes).
#pragma once
#include "wintypes.h"
#include "winerror.h"

// The WORD cast keeps only the low 16 bits, so 0x12345 becomes 0x2345. The result is a number in a
// pointer's clothes and must not be read through as a string.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
// Every bit above the low 16 must be clear, on 64-bit builds too. Null passes this test as well,
// so a caller that treats null specially has to check for it first.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// The nonzero WS_ styles use only the upper 16 bits; the lower 16 belong to the window's class
// (ES_, SS_, BS_, LBS_, DS_), which is why the two kinds can be combined in one dwStyle.
#define WS_POPUP 0x80000000L
// With this style the hMenu argument of CreateWindowExW carries the child's numeric id, the one
// GetDlgItem looks for, and not a menu.
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
// This is WS_BORDER and WS_DLGFRAME together (0x00800000 | 0x00400000). Compare the masked value
// with WS_CAPTION itself, because a plain nonzero test also succeeds for a window with just a
// border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_NODRAG 0x40000000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
// Without this class style a second quick click arrives as another WM_LBUTTONDOWN and
// WM_LBUTTONDBLCLK is not generated.
#define CS_DBLCLKS 0x0008
#define CS_PARENTDC 0x0080
#define CS_GLOBALCLASS 0x4000

// The cast gives the smallest 32-bit int, -2147483648, so the marker fits the int position and
// size parameters and cannot be mistaken for a plausible coordinate.
#define CW_USEDEFAULT ((int)0x80000000)

// Negative indexes name the window's built-in fields, while indexes from 0 up address the
// cbWndExtra bytes. The GWL_ and GWLP_ forms have equal values; what matters is the call, since
// pointers need the LONG_PTR functions to keep their full width on a 64-bit build.
#define GWL_WNDPROC (-4)
#define GWLP_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWLP_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_ID (-12)
// A dialog procedure's return value mostly says whether it handled the message, so the actual
// result for the sender is stored at this offset before returning TRUE.
#define DWL_MSGRESULT 0
#define DWLP_MSGRESULT 0

// These are command numbers, not bits, so they cannot be combined. SW_SHOWMAXIMIZED (11) and
// SW_MAXIMIZE (12) are distinct here, and code that compares commands has to consider both.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_SHOWMAXIMIZED 11
#define SW_MAXIMIZE 12
#define SW_RESTORE 9

// Most of these flags switch something off: with uFlags 0, SetWindowPos applies the position, the
// size and the z-order at once. To change only the z-order, pass SWP_NOSIZE | SWP_NOMOVE, which is
// 0x0003.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

// To walk the children, start with GW_CHILD and repeat GW_HWNDNEXT until null. Fetch the next
// window before destroying the current one, or the walk loses its place.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// Messages.
#define WM_NULL 0x0000
// lParam points to a CREATESTRUCTW. The message is delivered inside CreateWindowExW, before the
// caller has the handle, and an answer of -1 abandons the creation.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
// The length leaves out the terminating null, whereas the size given with WM_GETTEXT includes it:
// a text of length 5 needs a buffer of 6 characters.
#define WM_GETTEXTLENGTH 0x000E
// The update region has to be validated, normally by BeginPaint, or the window stays marked as
// needing paint and the message keeps coming back.
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// GetMessageW returns 0 for this message, which ends the usual loop. It belongs to the thread and
// is not dispatched to a window procedure.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
// Both names have the value 0x001A, so one switch can hold a case for only one of them.
#define WM_SETTINGCHANGE 0x001A
#define WM_WININICHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_WINDOWPOSCHANGED 0x0047
// This must be sent, not posted: the sender's COPYDATASTRUCT and its data are only guaranteed to
// exist until the call returns.
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_STYLECHANGED 0x007D
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
// WM_KEYFIRST and WM_KEYLAST bound the filter range of GetMessageW and PeekMessageW. WM_IME_CHAR
// (0x0286) lies outside it, so a filter of 0x0100 to 0x0108 does not fetch that one.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0108
#define WM_IME_CHAR 0x0286
// lParam holds the dwInitParam of the creating call. Return TRUE to let the dialog manager set the
// first focus, or FALSE if the procedure has already set it.
#define WM_INITDIALOG 0x0110
// The low word of wParam is the id, the high word the notification code, and lParam the control's
// handle. EN_CHANGE from control 5 thus arrives with wParam 0x03000005.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_CTLCOLORMSGBOX 0x0132
// The WM_CTLCOLOR family passes the control's DC in wParam and expects a background brush as the
// result. The brush must outlive the message, so creating a new one for each call leaks.
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_MOUSELAST 0x0209
#define WM_CAPTURECHANGED 0x0215
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_HOTKEY 0x0312
#define WM_PRINTCLIENT 0x0318
// The control uses the font but does not own it: keep the font alive as long as the control may
// draw, and delete it afterwards.
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
// Numbers from here up to WM_APP are private to each window class, so the same value can mean
// different things to different windows. WM_APP upwards is for messages an application defines for
// itself.
#define WM_USER 0x0400
#define WM_APP 0x8000

// Edit control.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
// Edit styles share their bits with other classes' styles: 0x0004 is also LBS_NOREDRAW and
// DS_3DLOOK. Know the window's class before testing the low word of its style.
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_COMBOBOX 0x0200L
#define ES_OEMCONVERT 0x0400L
#define ES_READONLY 0x0800L
// It matters for a multiline edit in a dialog, where Enter would otherwise press the default
// button and not start a new line.
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L

// The two positions packed into the result have 16 bits each. For longer texts, pass DWORD
// pointers in wParam and lParam to receive the positions whole.
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETRECT 0x00B2
#define EM_SETRECT 0x00B3
#define EM_SETRECTNP 0x00B4
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
// The first WORD of the buffer must hold its size in characters before the message is sent. The
// copied line has no terminating null, so add one at the returned length.
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_FMTLINES 0x00C8
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETTABSTOPS 0x00CB
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_SETMARGINS 0x00D3
#define EM_GETMARGINS 0x00D4
#define EM_GETLIMITTEXT 0x00D5
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7
#define EM_GETINPUTMODE 0x00DD
#define EM_SETINPUTMODE 0x00DE
#define EM_SETSYMBOLS 0x00DF        // the symbols of the 1 key in multi-press; null: the standard ones
#define EM_SETEXTENDEDSTYLE 0x00E0  // wParam the mask (0: every style), lParam the styles
#define EM_GETEXTENDEDSTYLE 0x00E1
#define ES_EX_CLEARONBACKPRESSHOLD 0x00000001  // holding Back clears the whole text
#define ES_EX_FOCUSBORDERDISABLED 0x00000002   // no border drawn for the focus
// The cast to LPARAM hides the argument's type, so the compiler will not notice a narrow string or
// an integer passed as symbols.
#define Edit_SetSymbols(hwnd, symbols) ((BOOL)SendMessageW((hwnd), EM_SETSYMBOLS, 0, (LPARAM)(symbols)))
// A mask limits the change to the styles it names: mask 0x1 with style 0 addresses
// ES_EX_CLEARONBACKPRESSHOLD alone and leaves ES_EX_FOCUSBORDERDISABLED as it was.
#define Edit_SetExtendedStyle(hwnd, mask, style) ((DWORD)SendMessageW((hwnd), EM_SETEXTENDEDSTYLE, (WPARAM)(mask), (LPARAM)(style)))
#define Edit_GetExtendedStyle(hwnd) ((DWORD)SendMessageW((hwnd), EM_GETEXTENDEDSTYLE, 0, 0))

// ---- Keypad text input: input modes and case modifiers, CAPEDIT's messages ----
#define EIM_SPELL 0
// The modes are numbers, not flags: EIM_TEXT (3) has the bits of both EIM_AMBIG and EIM_NUMBERS.
// Compare EIM_MODE(x) for equality and do not test single bits.
#define EIM_AMBIG 1
#define EIM_NUMBERS 2
#define EIM_TEXT 3
#define EIM_MASK 0x0000000F
#define EIM_MODE(x) ((x) & EIM_MASK)
// Modifiers come in pairs: the SETCLR bit says that the state is to change, and its partner gives
// the new state. 0x00030000 turns shift on, while 0x00010000 alone turns it off.
#define EIMMF_SETCLR_SHIFT 0x00010000
#define EIMMF_SHIFT 0x00020000
#define EIMMF_SETCLR_CAPSLOCK 0x00040000
#define EIMMF_CAPSLOCK 0x00080000
#define EIMMF_MASK 0x00FF0000
// Together with EIM_MODE this splits a combined value: 0x00030001 gives the mode 1 (EIM_AMBIG) and
// the modifiers 0x00030000. The modifiers stay in their high position, so they compare directly
// with the EIMMF_ constants.
#define EIM_MODIFIERS(x) ((x) & EIMMF_MASK)
#define Edit_SetInputMode(hwnd, mode) ((BOOL)SendMessageW((hwnd), EM_SETINPUTMODE, 0, (LPARAM)(mode)))
#define Edit_GetInputMode(hwnd, fActual) ((int)SendMessageW((hwnd), EM_GETINPUTMODE, 0, (LPARAM)(fActual)))
// Its value, 0x0401, is also that of DM_SETDEFID, so send it only to a CAPEDIT window; a dialog
// would take it as a new default button.
#define CEM_UPCASEALLWORDS (WM_USER + 1)
#define CEM_ENABLEUPCASE (WM_USER + 2)
#define EM_CANPASTE (WM_USER + 50)
// These flags in wParam choose which margins EM_SETMARGINS changes. lParam packs the left width in
// the low word and the right in the high word, so 4 and 6 make 0x00060004.
#define EC_LEFTMARGIN 0x0001
#define EC_RIGHTMARGIN 0x0002
#define EC_USEFONTINFO 0xFFFF
// Scroll codes of WM_VSCROLL / WM_HSCROLL and EM_SCROLL.
#ifndef SB_LINEUP
#define SB_LINEUP 0
// The guard looks at SB_LINEUP alone, so a header that defines it earlier must supply the whole
// group. Vertical and horizontal names share numbers, and it is the message, WM_VSCROLL or
// WM_HSCROLL, that tells them apart.
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_LINELEFT 0
#define SB_LINERIGHT 1
#define SB_PAGELEFT 2
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#endif
// ---- end of keypad text input ----

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
// EN_CHANGE follows the redraw, EN_UPDATE (0x0400) comes just before it. A handler that sets the
// text of the same single-line edit triggers the notification again, so it needs a guard against
// endless recursion.
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602

// A control returns these bits, combined, in answer to WM_GETDLGCODE. IsDialogMessageW uses them
// to decide whether a key goes to the control or serves for navigation.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Message boxes.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
// The icons are values of one field, not separate bits: 0x30 contains the bits of both 0x10 and
// 0x20. Mask with MB_ICONMASK and compare.
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
// The masks split uType into its fields. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124,
// which gives type 0x4, icon 0x20 and default button 0x100.
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

// MessageBoxW returns one of these ids, and 0 is left free to report failure. Dialogs use the same
// numbers as control ids, so WM_COMMAND carries them too.
#define IDOK 1
// The dialog manager also turns Escape into WM_COMMAND with this id, even when the dialog has no
// Cancel button.
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Cursors.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
// These ordinals name system cursors, so LoadCursorW must get a null hInstance with them; with a
// module's handle it would look in that module's resources.
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)

// Keys. The phone's keys are aliases of the keyboard's: soft keys F1 and F2, Back is Escape.
#define VK_LBUTTON 0x01
#define VK_CANCEL 0x03
// This is Backspace, not the phone's Back key: that one is VK_TBACK, which equals VK_ESCAPE
// (0x1B).
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
// Key messages carry the general VK_SHIFT or VK_CONTROL in wParam. The left and right codes are
// for asking about one side through GetKeyState or GetAsyncKeyState.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
// An alias and its key are one number, so a handler for VK_F1 also receives the first soft key,
// and a switch that lists both names does not compile.
#define VK_TSOFT1 VK_F1
#define VK_TSOFT2 VK_F2
#define VK_TTALK VK_F3
#define VK_TEND VK_F4
#define VK_THOME VK_LWIN
#define VK_TBACK VK_ESCAPE
#define VK_TACTION VK_RETURN
#define VK_TRECORD VK_F10
#define VK_F17 0x80
#define VK_F18 0x81
#define VK_F20 0x83
#define VK_TFLIP VK_F17
#define VK_TPOWER VK_F18
#define VK_TVOLUMEUP VK_F6
#define VK_TVOLUMEDOWN VK_F7
#define VK_TUP VK_UP
#define VK_TDOWN VK_DOWN
#define VK_TLEFT VK_LEFT
#define VK_TRIGHT VK_RIGHT
// The digit keys have the codes of their characters, so key n is VK_T0 + n: 7 is 0x37. They differ
// from the numeric pad's codes, which start at 0x60.
#define VK_T0 0x30
// Star and pound arrive as function key codes. Compare a key message with these names and keep the
// characters '*' and '#' for WM_CHAR.
#define VK_TSTAR VK_F8
#define VK_TPOUND VK_F9
// The value is the same as that of VK_F20, so the two cannot be told apart by key code.
#define VK_ROCKER 0x83

#define KEYEVENTF_EXTENDEDKEY 0x0001
// keybd_event reports a press unless this flag is set. A complete keystroke takes two calls, and
// leaving out the second makes the key look held down.
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_SILENT 0x0004

#define PM_NOREMOVE 0x0000
// Without this flag PeekMessageW leaves the message in the queue, and a loop that only peeks finds
// the same one again.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#ifndef RC_INVOKED

// The procedure receives every message of its windows and hands on what it does not handle to
// DefWindowProcW. When it replaces another procedure, it must pass those to the old one through
// CallWindowProcW.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// Clear the whole structure before filling it in, since RegisterClassW reads all the fields and
// leftover stack values would be taken as handles and sizes.
typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Bytes reserved in every window of the class, reached with indexes from 0 up. A class built on
  // DefDlgProcW needs at least DLGWINDOWEXTRA here.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // A system colour can stand in for a brush as its index plus one: COLOR_WINDOW + 1 is
  // 0x40000006. With null nothing is erased for the window, which must then paint its own
  // background.
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;
typedef WNDCLASSW WNDCLASS;

// The fields mirror the arguments of CreateWindowExW in reverse, so cy precedes cx and y precedes
// x. Use the field names, as a positional initializer easily swaps them.
typedef struct tagCREATESTRUCTW {
  // This is the lpParam of CreateWindowExW, the usual way to hand an object to its window
  // procedure, which can then store it under GWLP_USERDATA for later messages.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;
typedef CREATESTRUCTW CREATESTRUCT;
typedef LPCREATESTRUCTW LPCREATESTRUCT;

typedef struct tagMSG {
  // Null for a message from PostThreadMessageW. DispatchMessageW has no window to give it to, so
  // the loop must handle such messages itself.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  // The size is in bytes, not characters: the wide string "abcd" with its null is 10.
  DWORD cbData;
  // The receiver may read the block only while it handles the message and must copy what it keeps.
  // Pointers inside the block mean nothing to another process.
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// Control-specific structures begin with this header, so a WM_NOTIFY handler reads lParam as an
// NMHDR first and casts to the larger type only after checking the sender and code.
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

// Window classes and windows.
QRT_EXTERN_C WORD RegisterClassW(const WNDCLASSW* lpWndClass);
QRT_EXTERN_C BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
QRT_EXTERN_C BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
QRT_EXTERN_C int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
// Returns null on failure. The window procedure already runs during the call, so it must not rely
// on a variable that the caller fills with the returned handle.
QRT_EXTERN_C HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                                  int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                  HINSTANCE hInstance, LPVOID lpParam);
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, l)
QRT_EXTERN_C BOOL DestroyWindow(HWND hWnd);
QRT_EXTERN_C BOOL IsWindow(HWND hWnd);
QRT_EXTERN_C HWND GetParent(HWND hWnd);
QRT_EXTERN_C HWND SetParent(HWND hWndChild, HWND hWndNewParent);
QRT_EXTERN_C HWND GetWindow(HWND hWnd, UINT uCmd);
// Looks among the direct children only. A control nested inside another child is not found, and
// the result is then null.
QRT_EXTERN_C HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
QRT_EXTERN_C int GetDlgCtrlID(HWND hWnd);
QRT_EXTERN_C LONG GetWindowLongW(HWND hWnd, int nIndex);
QRT_EXTERN_C LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
QRT_EXTERN_C LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
// Returns the previous value, which subclassing code must keep: it is the procedure to call for
// messages it does not handle. Since 0 can be either an old value or a failure, the result alone
// does not prove an error.
QRT_EXTERN_C LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
QRT_EXTERN_C int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
QRT_EXTERN_C int GetWindowTextLengthW(HWND hWnd);
QRT_EXTERN_C BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// The result says whether the window was visible before the call, not whether the call succeeded.
QRT_EXTERN_C BOOL ShowWindow(HWND hWnd, int nCmdShow);
QRT_EXTERN_C BOOL UpdateWindow(HWND hWnd);
QRT_EXTERN_C BOOL IsWindowVisible(HWND hWnd);
QRT_EXTERN_C BOOL EnableWindow(HWND hWnd, BOOL bEnable);
QRT_EXTERN_C BOOL IsWindowEnabled(HWND hWnd);
QRT_EXTERN_C BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
QRT_EXTERN_C BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// Client coordinates start at 0,0, so right and bottom are the width and height. GetWindowRect
// answers in screen coordinates, and the two rectangles cannot be mixed directly.
QRT_EXTERN_C BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
QRT_EXTERN_C BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
// Only marks the area, all of the client area if lpRect is null; painting comes later with
// WM_PAINT. Several calls before that are joined into one repaint.
QRT_EXTERN_C BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
QRT_EXTERN_C HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);

// Messages and the queue.
QRT_EXTERN_C LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QRT_EXTERN_C LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QRT_EXTERN_C LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so lParam must not point to the caller's local variables.
// SendMessageW waits for the answer and has no such limit.
QRT_EXTERN_C BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QRT_EXTERN_C BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
QRT_EXTERN_C void PostQuitMessage(int nExitCode);
// The result may be -1 on an error as well as 0 for WM_QUIT. A loop that tests only for nonzero
// would go on after an error with an unfilled MSG.
QRT_EXTERN_C BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
QRT_EXTERN_C BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Call it before DispatchMessageW: it turns key presses into posted WM_CHAR messages, without
// which an edit control receives keys but no characters.
QRT_EXTERN_C BOOL TranslateMessage(const MSG* lpMsg);
QRT_EXTERN_C LRESULT DispatchMessageW(const MSG* lpMsg);
QRT_EXTERN_C DWORD GetMessagePos(void);
QRT_EXTERN_C LONG GetMessageTime(void);

// Focus, activation, input.
QRT_EXTERN_C HWND SetFocus(HWND hWnd);
QRT_EXTERN_C HWND GetFocus(void);
QRT_EXTERN_C HWND SetActiveWindow(HWND hWnd);
QRT_EXTERN_C HWND GetActiveWindow(void);
QRT_EXTERN_C BOOL SetForegroundWindow(HWND hWnd);
QRT_EXTERN_C HWND GetForegroundWindow(void);
QRT_EXTERN_C void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, DWORD dwExtraInfo);
// The top bit means the key is down now, so the SHORT is negative. GetKeyState instead reflects
// the state as of the message being handled, which suits checks for a modifier inside a key
// handler.
QRT_EXTERN_C SHORT GetAsyncKeyState(int vKey);
QRT_EXTERN_C SHORT GetKeyState(int nVirtKey);

// Message boxes and cursors.
QRT_EXTERN_C int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
QRT_EXTERN_C BOOL MessageBeep(UINT uType);
QRT_EXTERN_C HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
QRT_EXTERN_C HCURSOR SetCursor(HCURSOR hCursor);
QRT_EXTERN_C HCURSOR GetCursor(void);

// Timers.
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// With a window, reusing an id replaces the running timer. With a null window nIDEvent does not
// choose the id, and the returned one has to be kept for KillTimer.
QRT_EXTERN_C UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
QRT_EXTERN_C BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

#endif  // RC_INVOKED

// ---- Window core additions (activation, z-order, timers, key mapping, update regions) ----
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define SWP_NOREDRAW 0x0008
// Needed after a frame style is changed through SetWindowLongW, so that the frame is calculated
// anew. With no move, resize or reordering the flags are 0x0027.
#define SWP_FRAMECHANGED 0x0020
#define SWP_NOOWNERZORDER 0x0200

// In milliseconds: 0x0A is 10.
#define USER_TIMER_MINIMUM 0x0000000A

#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2

#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HELP MAKEINTRESOURCEW(32651)

#ifndef RC_INVOKED
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
// The HWND_ values are markers for the hWndInsertAfter of SetWindowPos, not windows. HWND_TOP is
// the null handle, so passing null raises the window; leaving the order alone takes SWP_NOZORDER.
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

QRT_EXTERN_C BOOL IsChild(HWND hWndParent, HWND hWnd);
QRT_EXTERN_C BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
// Ask before BeginPaint, which validates the region and leaves nothing to report.
QRT_EXTERN_C BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Despite the prefix, these three are flags for ScrollWindowEx and have nothing to do with the
// ShowWindow commands, whose numbers they partly repeat.
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004
QRT_EXTERN_C int ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip,
                                HRGN hrgnUpdate, LPRECT prcUpdate, UINT flags);
QRT_EXTERN_C DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
QRT_EXTERN_C UINT MapVirtualKeyW(UINT uCode, UINT uMapType);
#endif  // RC_INVOKED

// ---- System metrics, system parameters and the screen's device contexts (gwes, GDI) ----
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

#define SPI_GETWORKAREA 48
#define SPI_GETPLATFORMTYPE 257

#ifndef RC_INVOKED
QRT_EXTERN_C int GetSystemMetrics(int nIndex);
// What pvParam must point to depends on uiAction, a RECT for SPI_GETWORKAREA, and the void pointer
// keeps the compiler from checking it.
QRT_EXTERN_C BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
// Each DC obtained here or from GetWindowDC goes back through ReleaseDC with the same window. DCs
// from BeginPaint are returned by EndPaint instead.
QRT_EXTERN_C HDC GetDC(HWND hWnd);
QRT_EXTERN_C HDC GetWindowDC(HWND hWnd);
QRT_EXTERN_C int ReleaseDC(HWND hWnd, HDC hDC);
#endif  // RC_INVOKED

// ---- Static, button and list box controls (gwes) ----
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
// The types below this mask are numbers, not bits: SS_SIMPLE (0x0B) contains the bits of SS_ICON
// (0x03). Mask the style and compare for equality.
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
// Without this style a static control does not tell its parent about clicks.
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_REALSIZEIMAGE 0x00000800L
#define SS_SUNKEN 0x00001000L
#define SS_ENDELLIPSIS 0x00004000L

#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173

#define STN_CLICKED 0
#define STN_DBLCLK 1
#define STN_ENABLE 2
#define STN_DISABLE 3

#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#endif
#ifndef IMAGE_ICON
#define IMAGE_ICON 1
#endif
#ifndef IMAGE_CURSOR
#define IMAGE_CURSOR 2
#endif

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
// The AUTO kinds change their own check state on a click. With the plain ones the parent has to do
// it with BM_SETCHECK when BN_CLICKED arrives.
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_RIGHTBUTTON BS_LEFTTEXT
#define BS_TEXT 0x00000000L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// Both side bits together mean centred (0x0100 | 0x0200), and BS_VCENTER does the same for top and
// bottom. Test the pair, not BS_LEFT alone.
#define BS_CENTER 0x00000300L
#define BS_TOP 0x00000400L
#define BS_BOTTOM 0x00000800L
#define BS_VCENTER 0x00000C00L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7

#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
// The lowest two bits hold the check state, and BM_GETSTATE adds the pushed and focus bits. A
// result of 0x0009 is a checked button with focus, so mask with 0x0003 before comparing.
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

// A menu choice also arrives with 0 in the high word of wParam; lParam tells them apart, being
// null for a menu and the control's handle for a button.
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_HILITE 2
#define BN_UNHILITE 3
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_PUSHED BN_HILITE
#define BN_UNPUSHED BN_UNHILITE
#define BN_DBLCLK BN_DOUBLECLICKED
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_MULTICOLUMN 0x0200L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_DISABLENOSCROLL 0x1000L
#define LBS_NODATA 0x2000L
#define LBS_NOSEL 0x4000L
// Mixes list box bits from the low word with window styles from the high word, so the box is
// sorted and an added string may not land at the end.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
// Later items move down by one, so deleting several means going from the highest index to the
// lowest.
#define LB_DELETESTRING 0x0182
#define LB_SELITEMRANGEEX 0x0183
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
// An index of -1 clears the selection and then returns LB_ERR even though it worked. Selecting
// this way sends no LBN_SELCHANGE to the parent.
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
// The message carries no buffer size. Ask LB_GETTEXTLEN first and allow one more character for the
// null.
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_DIR 0x018D
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTABSTOPS 0x0192
#define LB_GETHORIZONTALEXTENT 0x0193
#define LB_SETHORIZONTALEXTENT 0x0194
#define LB_SETCOLUMNWIDTH 0x0195
#define LB_ADDFILE 0x0196
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SELITEMRANGE 0x019B
#define LB_SETANCHORINDEX 0x019C
#define LB_GETANCHORINDEX 0x019D
#define LB_SETCARETINDEX 0x019E
#define LB_GETCARETINDEX 0x019F
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_SETLOCALE 0x01A5
#define LB_GETLOCALE 0x01A6
#define LB_SETCOUNT 0x01A7
#define LB_INITSTORAGE 0x01A8
#define LB_ITEMFROMPOINT 0x01A9

#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)

// The code travels in a 16-bit high word, where -2 reads as 0xFFFE (65534). Convert the word to a
// signed short before comparing.
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// ---- Dialogs: templates, the dialog manager and the dialog box calls ----
#define DS_ABSALIGN 0x0001L
#define DS_SYSMODAL 0x0002L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_LOCALEDIT 0x0020L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_NOIDLEMSG 0x0100L
#define DS_SETFOREGROUND 0x0200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
// Comes to 0x0048. As it includes DS_SETFONT, a template with this style must also carry the
// font's size and name after its title.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Marks a valid answer to DM_GETDEFID in the high word, with the id in the low word: default
// button 1 gives 0x534B0001. Without the mark the low word means nothing.
#define DC_HASDEFID 0x534B

#define WC_DIALOG TEXT("Dialog")

#ifndef RT_DIALOG
#define RT_DIALOG MAKEINTRESOURCEW(5)
#endif

#ifndef BM_GETCHECK
// The guards let this section stand beside the button section above: whichever definition comes
// first is kept, and the values are equal.
#define BM_GETCHECK 0x00F0
#endif
#ifndef BM_SETCHECK
#define BM_SETCHECK 0x00F1
#endif
#ifndef BST_UNCHECKED
#define BST_UNCHECKED 0x0000
#endif
#ifndef BST_CHECKED
#define BST_CHECKED 0x0001
#endif
#ifndef BST_INDETERMINATE
#define BST_INDETERMINATE 0x0002
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif

#ifndef RC_INVOKED
// The dialog's window words: the message result, the dialog procedure, and one word for the program.
#define DWLP_DLGPROC (DWLP_MSGRESULT + sizeof(LRESULT))
// The offsets follow the pointer size: 4 + 4 = 8 on a 32-bit build, 8 + 8 = 16 on a 64-bit one.
// DLGPROC is declared further down, which works because the macro is expanded only where it is
// used.
#define DWLP_USER (DWLP_DLGPROC + sizeof(DLGPROC))
#define DWL_DLGPROC DWLP_DLGPROC
#define DWL_USER DWLP_USER
// Must cover all three words. On a 64-bit build they end at byte 24 of 48, on a 32-bit one at byte
// 12 of 30.
#define DLGWINDOWEXTRA (sizeof(void*) == 8 ? 48 : 30)

// Returns FALSE for messages it leaves to the dialog manager, and must not call DefDlgProcW
// itself, since that calls the dialog procedure again.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Templates are packed to WORDs exactly as the device lays them out in a resource.
#pragma pack(push, 2)
typedef struct {
  // The header takes 4 + 4 + 5 * 2 = 18 bytes; without the packing it would be padded to 20, and
  // the menu, class and title that follow would be read from the wrong place.
  DWORD style;
  DWORD dwExtendedStyle;
  // The number of item templates that follow. It must match them, because the reader has no other
  // end mark.
  WORD cdit;
  // Positions and sizes are in dialog units, which depend on the font, and not in pixels.
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;
typedef DLGTEMPLATE DLGTEMPLATEW;

typedef struct {
  // An item is 18 bytes plus its class, text and extra data, and each one starts on a DWORD
  // boundary. Code that builds or walks a template has to round up to a multiple of 4 before every
  // item.
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE, *PDLGITEMTEMPLATEW, *LPDLGITEMTEMPLATEW;
typedef DLGITEMTEMPLATE DLGITEMTEMPLATEW;
#pragma pack(pop)

// Does not return until EndDialog is called, and then gives back its nResult. A result of -1 also
// reports failure, so a dialog should not end with that value.
QRT_EXTERN_C INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                             DLGPROC lpDialogFunc, LPARAM dwInitParam);
QRT_EXTERN_C INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                     DLGPROC lpDialogFunc, LPARAM dwInitParam);
#define DialogBoxW(i, t, p, f) DialogBoxParamW(i, t, p, f, 0)
#define DialogBoxIndirectW(i, t, p, f) DialogBoxIndirectParamW(i, t, p, f, 0)
// Returns at once with the window. The caller's loop must pass messages through IsDialogMessageW
// for keyboard navigation, and the dialog is closed with DestroyWindow, not EndDialog.
QRT_EXTERN_C HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                             DLGPROC lpDialogFunc, LPARAM dwInitParam);
QRT_EXTERN_C HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                     DLGPROC lpDialogFunc, LPARAM dwInitParam);
#define CreateDialogW(i, t, p, f) CreateDialogParamW(i, t, p, f, 0)
#define CreateDialogIndirectW(i, t, p, f) CreateDialogIndirectParamW(i, t, p, f, 0)
// Only marks the dialog as finished; it goes away after the dialog procedure returns, so the
// statements after this call still run.
QRT_EXTERN_C BOOL EndDialog(HWND hDlg, INT_PTR nResult);
QRT_EXTERN_C LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// A nonzero result means the message has been dealt with, and the loop must then skip
// TranslateMessage and DispatchMessageW or it would be handled twice.
QRT_EXTERN_C BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
QRT_EXTERN_C HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Scales by the dialog's font: x by a quarter of the base width, y by an eighth of the base
// height. With a base of 6 by 13, 40 by 16 units become 60 by 26 pixels.
QRT_EXTERN_C BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
QRT_EXTERN_C LONG GetDialogBaseUnits(void);
QRT_EXTERN_C UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
QRT_EXTERN_C BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
// The result is 0 both for the text "0" and for text that is no number; lpTranslated tells the two
// apart.
QRT_EXTERN_C UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
QRT_EXTERN_C BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
QRT_EXTERN_C LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
QRT_EXTERN_C BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
QRT_EXTERN_C UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
#endif  // RC_INVOKED

// ---- Menus and pop-up menus (gwes) ----
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
// MF_BYCOMMAND is 0, so leaving this flag out silently makes the number an item id.
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
// Menu flags reuse bits by context: 0x0100 is also MF_APPEND, 0x0200 both MF_DELETE and
// MF_USECHECKBITMAPS. Only the call that receives a flag settles its meaning.
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_RIGHTJUSTIFY 0x00004000L
// Marks the last item of each level in a menu template. In an item's state the same bit is
// MF_HILITE.
#define MF_END 0x00000080L

#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000L
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY

// Combines MF_GRAYED and MF_DISABLED, and MFS_DISABLED is the same value, so in an fState the two
// cannot be distinguished.
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT

#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_HORIZONTAL 0x0000L
#define TPM_VERTICAL 0x0040L
#define TPM_NONOTIFY 0x0080L
// The chosen id comes back as the result of TrackPopupMenuEx, and 0 means that nothing was chosen.
// Items therefore need nonzero ids.
#define TPM_RETURNCMD 0x0100L

#ifndef RC_INVOKED
// The device's record: no hbmpItem, so 44 bytes on the 32-bit device. dwItemData is a pointer-sized
// slot here because programs keep pointers in it.
typedef struct tagMENUITEMINFOW {
  // Set it to sizeof the structure before each use. The 44 bytes of the device are 11 fields of 4;
  // with 8-byte handles and pointers the size grows, so do not write the number itself.
  UINT cbSize;
  // Selects, by MIIM_ bits, the fields that are read or written; the others are ignored.
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  // When reading text it goes in as the buffer's size in characters and comes back as the text's
  // length, so set it again before every query.
  UINT cch;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;
typedef MENUITEMINFOW MENUITEMINFO;
typedef LPMENUITEMINFOW LPMENUITEMINFO;

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

// A menu template is a run of bytes; LoadMenuIndirectW takes its start.
typedef void MENUTEMPLATEW;
typedef void* LPMENUTEMPLATEW;
typedef LPMENUTEMPLATEW LPMENUTEMPLATE;

QRT_EXTERN_C HMENU CreateMenu(void);
QRT_EXTERN_C HMENU CreatePopupMenu(void);
// Destroys the submenus as well, so a submenu's handle must not be used or destroyed afterwards.
QRT_EXTERN_C BOOL DestroyMenu(HMENU hMenu);
QRT_EXTERN_C BOOL IsMenu(HMENU hMenu);
QRT_EXTERN_C HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);
QRT_EXTERN_C HMENU LoadMenuIndirectW(const MENUTEMPLATEW* lpMenuTemplate);
QRT_EXTERN_C HMENU GetSubMenu(HMENU hMenu, int nPos);
QRT_EXTERN_C int GetMenuItemCount(HMENU hMenu);
// An item that opens a submenu has no command id and yields 0xFFFFFFFF.
QRT_EXTERN_C UINT GetMenuItemID(HMENU hMenu, int nPos);
QRT_EXTERN_C BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
// With MF_POPUP, uIDNewItem is the submenu's handle and not an id, which is why it is as wide as a
// pointer.
QRT_EXTERN_C BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
QRT_EXTERN_C BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// Detaches a submenu and leaves it alive, for the caller to reuse or destroy. DeleteMenu destroys
// it together with the item.
QRT_EXTERN_C BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
QRT_EXTERN_C DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
// uEnable takes MF_ flags, not a truth value: TRUE is 1, which is MF_GRAYED and greys the item
// out.
QRT_EXTERN_C BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
QRT_EXTERN_C BOOL GetMenuItemInfoW(HMENU hMenu, UINT uItem, BOOL fByPosition, LPMENUITEMINFOW lpmii);
QRT_EXTERN_C BOOL SetMenuItemInfoW(HMENU hMenu, UINT uItem, BOOL fByPosition, LPCMENUITEMINFOW lpmii);
QRT_EXTERN_C BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, LPTPMPARAMS lptpm);
#endif  // RC_INVOKED

// ---- Loading images from resources (bitmaps only on this device) ----
#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#endif
#define LR_DEFAULTCOLOR 0x0000
#define LR_MONOCHROME 0x0001
#define LR_LOADFROMFILE 0x0010
#define LR_DEFAULTSIZE 0x0040
#define LR_CREATEDIBSECTION 0x2000
#define LR_SHARED 0x8000
#ifndef RC_INVOKED
// The result is untyped and has to be cast according to type. A bitmap loaded without LR_SHARED
// belongs to the caller, who frees it with DeleteObject.
QRT_EXTERN_C HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
QRT_EXTERN_C HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
#endif  // RC_INVOKED

// ---- Painting: paint DCs, system colours, filling and text in rectangles ----
#define SYS_COLOR_INDEX_FLAG 0x40000000
// The flag marks the value as a colour index, so even index 0 is nonzero, 0x40000000. Strip the
// flag before using such a constant to index an array: COLOR_WINDOW is 0x40000005, not 5.
#define COLOR_SCROLLBAR (0 | SYS_COLOR_INDEX_FLAG)
#define COLOR_BACKGROUND (1 | SYS_COLOR_INDEX_FLAG)
#define COLOR_ACTIVECAPTION (2 | SYS_COLOR_INDEX_FLAG)
#define COLOR_INACTIVECAPTION (3 | SYS_COLOR_INDEX_FLAG)
#define COLOR_MENU (4 | SYS_COLOR_INDEX_FLAG)
#define COLOR_WINDOW (5 | SYS_COLOR_INDEX_FLAG)
#define COLOR_WINDOWFRAME (6 | SYS_COLOR_INDEX_FLAG)
#define COLOR_MENUTEXT (7 | SYS_COLOR_INDEX_FLAG)
#define COLOR_WINDOWTEXT (8 | SYS_COLOR_INDEX_FLAG)
#define COLOR_CAPTIONTEXT (9 | SYS_COLOR_INDEX_FLAG)
#define COLOR_ACTIVEBORDER (10 | SYS_COLOR_INDEX_FLAG)
#define COLOR_INACTIVEBORDER (11 | SYS_COLOR_INDEX_FLAG)
#define COLOR_APPWORKSPACE (12 | SYS_COLOR_INDEX_FLAG)
#define COLOR_HIGHLIGHT (13 | SYS_COLOR_INDEX_FLAG)
#define COLOR_HIGHLIGHTTEXT (14 | SYS_COLOR_INDEX_FLAG)
#define COLOR_BTNFACE (15 | SYS_COLOR_INDEX_FLAG)
#define COLOR_BTNSHADOW (16 | SYS_COLOR_INDEX_FLAG)
#define COLOR_GRAYTEXT (17 | SYS_COLOR_INDEX_FLAG)
#define COLOR_BTNTEXT (18 | SYS_COLOR_INDEX_FLAG)
#define COLOR_INACTIVECAPTIONTEXT (19 | SYS_COLOR_INDEX_FLAG)
#define COLOR_BTNHIGHLIGHT (20 | SYS_COLOR_INDEX_FLAG)
#define COLOR_3DDKSHADOW (21 | SYS_COLOR_INDEX_FLAG)
#define COLOR_3DLIGHT (22 | SYS_COLOR_INDEX_FLAG)
#define COLOR_INFOTEXT (23 | SYS_COLOR_INDEX_FLAG)
#define COLOR_INFOBK (24 | SYS_COLOR_INDEX_FLAG)
#define COLOR_STATIC (25 | SYS_COLOR_INDEX_FLAG)
#define COLOR_STATICTEXT (26 | SYS_COLOR_INDEX_FLAG)
#define COLOR_GRADIENTACTIVECAPTION (27 | SYS_COLOR_INDEX_FLAG)
#define COLOR_GRADIENTINACTIVECAPTION (28 | SYS_COLOR_INDEX_FLAG)
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT

#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// Takes effect only together with DT_SINGLELINE; wrapped text stays at the top.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures without drawing and writes the needed size back into the rectangle, so pass a copy if
// the original is still wanted.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_END_ELLIPSIS 0x00008000

#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER 0x0003
#define BDR_INNER 0x000C
// Each edge joins one outer and one inner line: raised is 0x0001 | 0x0004 = 0x0005. BDR_OUTER and
// BDR_INNER serve as masks for the two halves.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// Makes DrawEdge shrink the rectangle to the area inside the edge, which is why its qrc parameter
// is not const.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

#ifndef RC_INVOKED
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  // Nonzero when the background has not been erased, so the painting code has to do it.
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// Use it only for WM_PAINT, and pair it with EndPaint on the same PAINTSTRUCT. Drawing through
// this DC is clipped to the update region.
QRT_EXTERN_C HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
QRT_EXTERN_C BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
QRT_EXTERN_C DWORD GetSysColor(int nIndex);
// The brush belongs to the system and must not be deleted, unlike one the program creates.
QRT_EXTERN_C HBRUSH GetSysColorBrush(int nIndex);
// The brush may also be a system colour index plus one.
QRT_EXTERN_C int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
// Draws by inverting, so a second call with the same rectangle removes the mark. Drawing it twice
// by accident makes the focus disappear.
QRT_EXTERN_C BOOL DrawFocusRect(HDC hDC, const RECT* lprc);
QRT_EXTERN_C BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
QRT_EXTERN_C int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
#endif  // RC_INVOKED

// ---- The clipboard (shared by every process of the device) ----
#define CF_TEXT 1
#define CF_UNICODETEXT 13
#ifndef RC_INVOKED
// Fails while another window holds the clipboard, so check the result. Close it soon after, since
// other programs cannot open it in the meantime.
QRT_EXTERN_C BOOL OpenClipboard(HWND hWndNewOwner);
QRT_EXTERN_C BOOL CloseClipboard(void);
// Call it after opening and before SetClipboardData: it frees the old contents and makes the
// opening window the owner.
QRT_EXTERN_C BOOL EmptyClipboard(void);
// After success the system owns hMem, and the caller must neither free nor change it. After a
// failure it is still the caller's to free.
QRT_EXTERN_C HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
// The handle stays the clipboard's: copy the data before CloseClipboard and do not free it.
QRT_EXTERN_C HANDLE GetClipboardData(UINT uFormat);
QRT_EXTERN_C BOOL IsClipboardFormatAvailable(UINT format);
QRT_EXTERN_C HWND GetClipboardOwner(void);
#endif  // RC_INVOKED

// ---- The case of letters (one table, shared with the _wcs* functions and the device's file names) ----
#ifndef RC_INVOKED
// With a pointer whose high word is 0, maps the one character in its low word and returns it.
QRT_EXTERN_C LPWSTR CharUpperW(LPWSTR lpsz);
// Changes a string in place, so it must be writable. The single-character form works as in
// CharUpperW: 0x0041 ('A') returns 0x0061 ('a').
QRT_EXTERN_C LPWSTR CharLowerW(LPWSTR lpsz);
// Works on exactly cchLength characters and looks for no terminating null, so it suits part of a
// string; the count must not exceed the buffer.
QRT_EXTERN_C DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
QRT_EXTERN_C DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
#endif  // RC_INVOKED
