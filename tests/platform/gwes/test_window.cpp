// The window core: classes, creation and destruction sequences, handles, window words, text, the tree.
#include "test_window_support.h"

using namespace gwtest;

namespace {

// Adds nothing to the default handling. It exists to have an address of its own, by which
// GetClassInfoW's answer is recognised.
LRESULT CALLBACK OtherProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

}  // namespace

TEST_F(WindowTest, RegisterClassConformance) {
  WNDCLASSW good{};
  good.lpfnWndProc = OtherProc;
  good.lpszClassName = TEXT("QTestOther");
  // Each bad record is a copy of the good one with a single field changed, so a refusal can only
  // come from that field.
  WNDCLASSW noProc = good;
  noProc.lpfnWndProc = nullptr;
  WNDCLASSW noName = good;
  noName.lpszClassName = nullptr;
  WNDCLASSW badExtra = good;
  badExtra.cbWndExtra = -4;
  WNDCLASSW sameIgnoringCase = good;
  sameIgnoringCase.lpszClassName = TEXT("qtestrecorder");
  WNDCLASSW edit = good;
  edit.lpszClassName = TEXT("Edit");
  struct Row {
    const char* name;
    const WNDCLASSW* wc;
    bool ok;
    DWORD error;
  } rows[] = {
      {"null record", nullptr, false, ERROR_INVALID_PARAMETER},
      {"no procedure", &noProc, false, ERROR_INVALID_PARAMETER},
      {"no name", &noName, false, ERROR_INVALID_PARAMETER},
      {"negative extra bytes", &badExtra, false, ERROR_INVALID_PARAMETER},
      {"existing name in other case", &sameIgnoringCase, false, ERROR_CLASS_ALREADY_EXISTS},
      {"system class", &edit, false, ERROR_CLASS_ALREADY_EXISTS},
      {"new class", &good, true, 0},
      {"same again", &good, false, ERROR_CLASS_ALREADY_EXISTS},
  };
  for (const Row& r : rows) {
    // A value that no row expects, so an error left over from an earlier call cannot pass for the
    // right one.
    SetLastError(0xDEAD);
    WORD atom = RegisterClassW(r.wc);
    EXPECT_EQ(atom != 0, r.ok) << r.name;
    if (!r.ok) { EXPECT_EQ(GetLastError(), r.error) << r.name; }
  }
  WNDCLASSW info{};
  ASSERT_TRUE(GetClassInfoW(nullptr, TEXT("QTESTOTHER"), &info));
  EXPECT_EQ(info.lpfnWndProc, &OtherProc);
  EXPECT_EQ(std::u16string(info.lpszClassName), u"QTestOther");  // keeps the case it was registered with
  // Unregistering ignores case as well. The second attempt, with the original spelling, fails
  // because the class is already gone.
  EXPECT_TRUE(UnregisterClassW(TEXT("qtestother"), nullptr));
  EXPECT_FALSE(UnregisterClassW(TEXT("QTestOther"), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_FALSE(GetClassInfoW(nullptr, TEXT("QTestOther"), &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowTest, SystemEditClassesExistBeforeAnyWindow) {
  for (const WCHAR* name : {TEXT("EDIT"), TEXT("capedit")}) {
    WNDCLASSW info{};
    ASSERT_TRUE(GetClassInfoW(nullptr, name, &info));
    // The extra bytes of these classes have room for exactly one pointer.
    EXPECT_EQ(info.cbWndExtra, static_cast<int>(sizeof(void*)));
    EXPECT_NE(info.lpfnWndProc, nullptr);
  }
}

TEST_F(WindowTest, ClassWithWindowsCannotBeUnregistered) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(UnregisterClassW(kRecorderClass, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  WCHAR name[8];
  // Filled with a mark so that writing past the given size shows. With room for 6, the name takes
  // 5 characters and its terminator sits at index 5, so index 6 must still hold the mark.
  std::fill(std::begin(name), std::end(name), u'#');
  EXPECT_EQ(GetClassNameW(h, name, 6), 5);  // truncated to the buffer, terminated
  EXPECT_EQ(std::u16string(name), u"QTest");
  EXPECT_EQ(name[6], u'#');
}

TEST_F(WindowTest, CreationSendsDocumentedSequence) {
  // The rectangle gives the corners, so the size is 105 - 5 = 100 by 56 - 6 = 50 at position 5, 6.
  // These are the values that WM_SIZE and WM_MOVE must carry below.
  HWND h = Make(WS_VISIBLE, nullptr, 0, nullptr, TEXT("Main"), RECT{5, 6, 105, 56});
  ASSERT_NE(h, nullptr);
  // The first list restricts the comparison to these messages, and the second gives the handle the
  // name used in the text. Showing and activating come after the window has been created, sized
  // and moved.
  EXPECT_EQ(Seq({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}, {{h, "m"}}),
            "NCCREATE@m CREATE@m SIZE@m MOVE@m SHOWWINDOW@m ACTIVATE@m SETFOCUS@m ");
  std::lock_guard<std::mutex> hold(LogLock());
  for (const Seen& s : Log()) {
    if (s.msg == WM_SIZE) { EXPECT_EQ(s.lParam, MAKELPARAM(100, 50)); }
    if (s.msg == WM_MOVE) { EXPECT_EQ(s.lParam, MAKELPARAM(5, 6)); }
  }
}

// The device has no owned overlapped windows: given a parent, a window is a pop-up it owns or its child.
TEST_F(WindowTest, AParentWithoutPopUpOrChildMakesAChild) {
  HWND top = Make(WS_VISIBLE);
  const struct {
    const char* name;
    DWORD style;
    bool child;
  } rows[] = {{"no style", 0, true}, {"visible only", WS_VISIBLE, true}, {"child", WS_CHILD, true},
              {"pop-up", WS_POPUP, false}};
  // The style read back must hold WS_CHILD even where the row did not ask for it. The number 5
  // becomes the control id of a child, while a pop-up has id 0 and has the parent as its owner
  // instead.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    HWND w = Make(r.style, top, 5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ((GetWindowLongW(w, GWL_STYLE) & WS_CHILD) != 0, r.child);
    EXPECT_EQ(GetWindow(w, GW_OWNER), r.child ? nullptr : top);
    EXPECT_EQ(GetDlgCtrlID(w), r.child ? 5 : 0);
    EXPECT_EQ(GetWindow(top, GW_CHILD) == w, r.child);
    // Each window goes before the next row, so that the next child is again the first one GW_CHILD
    // finds, and the pop-up row finds no child at all.
    DestroyWindow(w);
  }
  EXPECT_EQ(GetWindowLongW(Make(0), GWL_STYLE) & WS_CHILD, 0) << "no parent: a top-level window";
}

TEST_F(WindowTest, FailedCreationDestroysTheWindow) {
  Behaviour refuseNc;
  refuseNc.ncCreateResult = FALSE;
  Behaviour refuseCreate;
  refuseCreate.createResult = -1;
  EXPECT_EQ(Make(0, nullptr, 0, &refuseNc), nullptr);
  // Refusing WM_NCCREATE ends the creation before WM_CREATE, so WM_DESTROY is not sent either. The
  // window shows as "?" because Make returned null and there is no handle to name it by.
  EXPECT_EQ(Seq({}, {}), "NCCREATE@? NCDESTROY@? ");
  Clear();
  EXPECT_EQ(Make(0, nullptr, 0, &refuseCreate), nullptr);
  // A -1 from WM_CREATE comes later, when the window is far enough along to go through both
  // destruction messages.
  EXPECT_EQ(Seq({}, {}), "NCCREATE@? CREATE@? DESTROY@? NCDESTROY@? ");
  EXPECT_EQ(FindWindowW(kRecorderClass, nullptr), nullptr);
}

TEST_F(WindowTest, DefaultSizeIsTheWorkAreaOfTheProfile) {
  HWND h = CreateWindowExW(0, kRecorderClass, TEXT("x"), 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // Created without Make, which has no part in this call, so the handle is added to the fixture's
  // list here.
  made_.push_back(h);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(h, &r));
  // The default profile is the 176x220 phone, less its title and soft-key bars.
  EXPECT_EQ(r.left, 0);
  EXPECT_GT(r.top, 0);
  EXPECT_EQ(r.right, 176);
  EXPECT_LT(r.bottom, 220);
  EXPECT_GT(r.bottom, r.top);
  RECT c{};
  ASSERT_TRUE(GetClientRect(h, &c));
  EXPECT_EQ(c.right, 176);
  // The window has no frame: its client area, which is measured from 0, 0, is as wide and as high
  // as the window itself.
  EXPECT_EQ(c.bottom, r.bottom - r.top);
}

TEST_F(WindowTest, ChildWithoutParentFails) {
  SetLastError(0);
  EXPECT_EQ(Make(WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  // Asks for a top-level window, so the missing parent of the case above cannot be the reason;
  // only the unknown class name is left to fail.
  EXPECT_EQ(CreateWindowExW(0, TEXT("NoSuchClass"), nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowTest, DestroySendsDestroyParentFirstAndNcDestroyChildrenFirst) {
  HWND p = Make();
  HWND a = Make(WS_CHILD, p, 1);
  HWND b = Make(WS_CHILD, p, 2);
  HWND b1 = Make(WS_CHILD, b, 3);
  ASSERT_TRUE(p && a && b && b1);
  // Drops the messages of the four creations, so that the log holds nothing but the destruction.
  Clear();
  ASSERT_TRUE(DestroyWindow(p));
  // WM_DESTROY goes down the tree, each parent before its children: p, a, b, b1. WM_NCDESTROY
  // comes back up, each child before its parent: a, b1, b, p. A parent can therefore still reach
  // its children while it handles WM_DESTROY.
  EXPECT_EQ(Seq({WM_DESTROY, WM_NCDESTROY}, {{p, "p"}, {a, "a"}, {b, "b"}, {b1, "b1"}}),
            "DESTROY@p DESTROY@a DESTROY@b DESTROY@b1 NCDESTROY@a NCDESTROY@b1 NCDESTROY@b NCDESTROY@p ");
  for (HWND h : {p, a, b, b1}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, StaleAndBadHandlesFail) {
  HWND h = Make();
  ASSERT_TRUE(DestroyWindow(h));
  HWND reused = Make();  // may take the old slot: the old handle must still name nothing
  ASSERT_NE(reused, h);
  HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x12345678));
  for (HWND bad : {h, bogus, static_cast<HWND>(nullptr)}) {
    struct Call {
      const char* name;
      // Gives true when the call failed in its own way. Where a null window has a meaning of its
      // own, as for posting to the thread, taking the focus away or redrawing everything, the row
      // passes null without making the call.
      std::function<bool()> fails;
    } calls[] = {
        {"IsWindow", [&] { return !IsWindow(bad); }},
        {"SendMessageW", [&] { return SendMessageW(bad, WM_USER, 0, 0) == 0; }},
        {"PostMessageW", [&] { return bad == nullptr || !PostMessageW(bad, WM_USER, 0, 0); }},
        {"DestroyWindow", [&] { return !DestroyWindow(bad); }},
        {"GetWindowLongW", [&] { return GetWindowLongW(bad, GWL_STYLE) == 0; }},
        {"SetWindowTextW", [&] { return !SetWindowTextW(bad, TEXT("x")); }},
        {"ShowWindow", [&] { return !ShowWindow(bad, SW_SHOW); }},
        {"GetParent", [&] { return GetParent(bad) == nullptr; }},
        {"SetFocus", [&] { return bad == nullptr || SetFocus(bad) == nullptr; }},
        {"GetClientRect", [&] { RECT r; return !GetClientRect(bad, &r); }},
        {"InvalidateRect", [&] { return bad == nullptr || !InvalidateRect(bad, nullptr, TRUE); }},
    };
    for (const Call& c : calls) {
      SetLastError(0);
      EXPECT_TRUE(c.fails()) << c.name << " with " << bad;
      // IsWindow answers a question and is not expected to set an error. Null is left out because
      // some rows do not make the call for it.
      if (bad && std::string(c.name) != "IsWindow") {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << c.name << " with " << bad;
      }
    }
  }
}

TEST_F(WindowTest, WindowWordsConformance) {
  HWND h = Make(WS_CHILD, Make(), 77);  // 12 extra bytes
  ASSERT_NE(h, nullptr);
  // A long takes 4 bytes and a pointer 8, so the last fitting offsets in 12 bytes are 8 (8 + 4 =
  // 12) and 4 (4 + 8 = 12). Offsets 9 and 5 would both end at 13. The rows are applied in order to
  // one window, and the checks after the loop depend on that order.
  struct Row {
    const char* name;
    int index;
    bool ptrForm;
    LONG_PTR value;
    bool ok;
  } rows[] = {
      {"style", GWL_STYLE, false, WS_CHILD | WS_TABSTOP, true},
      {"ex style", GWL_EXSTYLE, false, WS_EX_CLIENTEDGE, true},
      {"id", GWL_ID, false, 99, true},
      {"user data", GWLP_USERDATA, true, static_cast<LONG_PTR>(0x1122334455667788LL), true},
      {"extra 0 long", 0, false, 0x01020304, true},
      {"extra 8 long (last that fits)", 8, false, 0x0A0B0C0D, true},
      {"extra 4 ptr (last that fits)", 4, true, static_cast<LONG_PTR>(0x5555666677778888LL), true},
      {"extra 9 long (runs past the end)", 9, false, 1, false},
      {"extra 5 ptr (runs past the end)", 5, true, 1, false},
      {"unknown negative index", -100, false, 1, false},
      {"procedure through the 32-bit form", GWL_WNDPROC, false, 1, false},
  };
  for (const Row& r : rows) {
    // An old value of 0 is legitimate, so the return value alone does not tell success from
    // failure. The error has to start at 0 for the checks below to mean anything.
    SetLastError(0);
    LONG_PTR before = r.ptrForm ? GetWindowLongPtrW(h, r.index) : GetWindowLongW(h, r.index);
    LONG_PTR old = r.ptrForm ? SetWindowLongPtrW(h, r.index, r.value) : SetWindowLongW(h, r.index, static_cast<LONG>(r.value));
    LONG_PTR after = r.ptrForm ? GetWindowLongPtrW(h, r.index) : GetWindowLongW(h, r.index);
    if (r.ok) {
      // A successful set returns the value it replaced, which must be what the read just before it
      // gave.
      EXPECT_EQ(old, before) << r.name;
      EXPECT_EQ(after, r.value) << r.name;
      EXPECT_EQ(GetLastError(), 0u) << r.name;
    } else {
      EXPECT_EQ(old, 0) << r.name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << r.name;
    }
  }
  // The id changed through GWL_ID is the same one that GetDlgCtrlID reads: 99 in place of the 77
  // given at creation.
  EXPECT_EQ(GetDlgCtrlID(h), 99);
  // The pointer written at 4 overlapped the long at 8: the bytes are one store.
  EXPECT_EQ(GetWindowLongW(h, 0), 0x01020304);
  // The pointer 0x5555666677778888 was stored from offset 4 with its low half first, so bytes 8 to
  // 11 hold the high half, 0x55556666, in place of the long written there earlier.
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLongW(h, 8)), 0x55556666u);
}

namespace {
// The procedure that Subclass replaced. It must be set before a message reaches Subclass, which
// passes on to it whatever it does not answer itself.
WNDPROC g_saved = nullptr;
int g_subclassCalls = 0;
LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Answered here and not passed on, so the old procedure must not see this message. The 42 shows
  // the sender who replied.
  if (m == WM_USER + 1) {
    ++g_subclassCalls;
    return 42;
  }
  return CallWindowProcW(g_saved, h, m, w, l);
}
}  // namespace

TEST_F(WindowTest, SubclassingReplacesAndRestoresTheProcedure) {
  HWND h = Make();
  // The call returns the procedure it replaces, and that return value is the only link to the old
  // one. No message is sent to the window before it has been stored.
  g_saved = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  EXPECT_EQ(g_saved, &RecorderProc);
  Clear();
  EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 42);
  EXPECT_EQ(SendMessageW(h, WM_USER + 2, 0, 0), 0);
  EXPECT_EQ(g_subclassCalls, 1);
  EXPECT_EQ(Seq({}, {{h, "w"}}), "0x1026@w ");  // only the message passed on reached the old procedure
  EXPECT_EQ(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_saved)),
            reinterpret_cast<LONG_PTR>(&Subclass));
  // Here 0 means failure and not an old value: the procedure in place stays, as the read at the
  // end confirms.
  EXPECT_EQ(SetWindowLongPtrW(h, GWLP_WNDPROC, 0), 0);  // a null procedure is refused
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecorderProc));
}

TEST_F(WindowTest, TextGoesThroughMessagesAndTruncates) {
  HWND h = Make(0, nullptr, 0, nullptr, TEXT("Hello"));
  Clear();
  EXPECT_EQ(GetWindowTextLengthW(h), 5);
  struct Row {
    int max;
    int result;
    std::u16string text;  // what the buffer holds up to the sentinel
  } rows[] = {{0, 0, u"#####"}, {1, 0, u""}, {3, 2, u"He"}, {6, 5, u"Hello"}, {20, 5, u"Hello"}};
  for (const Row& r : rows) {
    WCHAR buf[21];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // Ends the marks, so that building a string from the buffer stops inside it even when the call
    // wrote nothing. The row with size 20 skips the check for the mark because index 20 holds this
    // zero.
    buf[20] = 0;
    EXPECT_EQ(GetWindowTextW(h, buf, r.max), r.result) << "max " << r.max;
    EXPECT_EQ(std::u16string(buf).substr(0, r.text.size()), r.text) << "max " << r.max;
    if (r.max > 0) { EXPECT_EQ(buf[r.result], 0) << "max " << r.max; }
    if (r.max > 0 && r.max < 20) {
      EXPECT_EQ(buf[r.max], u'#') << "max " << r.max;  // nothing beyond the buffer
    }
  }
  EXPECT_TRUE(SetWindowTextW(h, TEXT("Bye")));
  EXPECT_TRUE(SetWindowTextW(h, nullptr));
  EXPECT_EQ(GetWindowTextLengthW(h), 0);
  // Five reads were made but only four WM_GETTEXT are logged: a size of 0 returns without asking
  // the window. Setting a null text is still sent, and leaves the text empty.
  EXPECT_EQ(Seq({WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETTEXT}, {{h, "w"}}),
            "GETTEXTLENGTH@w GETTEXT@w GETTEXT@w GETTEXT@w GETTEXT@w SETTEXT@w SETTEXT@w GETTEXTLENGTH@w ");
}

TEST_F(WindowTest, TreeNavigation) {
  HWND p = Make();
  HWND a = Make(WS_CHILD, p, 10);
  HWND b = Make(WS_CHILD, p, 20);
  HWND c = Make(WS_CHILD, b, 30);
  EXPECT_EQ(GetParent(a), p);
  EXPECT_EQ(GetParent(p), nullptr);
  EXPECT_EQ(GetWindow(p, GW_CHILD), a);  // creation order is z-order: first child on top
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDLAST), b);
  EXPECT_EQ(GetWindow(a, 99), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_GW_COMMAND));
  EXPECT_EQ(GetDlgItem(p, 20), b);
  EXPECT_EQ(GetDlgItem(p, 30), nullptr);  // only direct children
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_TRUE(IsChild(p, c));
  EXPECT_FALSE(IsChild(c, p));
  // c lies inside b, so this move would make a loop in the tree. It is refused, and b stays under
  // p.
  EXPECT_EQ(SetParent(b, c), nullptr);  // not below itself
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Returns the parent that c had until now.
  EXPECT_EQ(SetParent(c, a), b);
  EXPECT_EQ(GetParent(c), a);
  RECT r;
  ASSERT_TRUE(MoveWindow(a, 3, 4, 10, 10, FALSE));
  ASSERT_TRUE(MoveWindow(c, 1, 2, 5, 5, FALSE));
  ASSERT_TRUE(GetWindowRect(c, &r));  // screen position adds the parents' origins
  // The top window's corner is at 0, and each child's position counts from its parent's client
  // area: 0 + 3 + 1 across and 0 + 4 + 2 down.
  EXPECT_EQ(r.left, 0 + 3 + 1);
  EXPECT_EQ(r.top, 0 + 4 + 2);
}

TEST_F(WindowTest, FindWindowMatchesClassAndTitleIgnoringCase) {
  HWND a = Make(0, nullptr, 0, nullptr, TEXT("Alpha"));
  HWND b = Make(0, nullptr, 0, nullptr, TEXT("Beta"));
  Make(WS_CHILD, a, 1, nullptr, TEXT("Gamma"));
  EXPECT_EQ(FindWindowW(TEXT("qtestrecorder"), TEXT("alpha")), a);
  EXPECT_EQ(FindWindowW(nullptr, TEXT("Beta")), b);
  EXPECT_EQ(FindWindowW(kRecorderClass, TEXT("Gamma")), nullptr);  // top-level windows only
  EXPECT_EQ(FindWindowW(TEXT("NoSuchClass"), nullptr), nullptr);
  // Top-level windows stack the other way round from children: b was made after a and is found
  // first, while the first child made is the top one.
  EXPECT_EQ(FindWindowW(kRecorderClass, nullptr), b);  // the newest top-level window is on top
  // Letters beyond Latin-1 fold by the device's one case table, in titles and class names alike.
  HWND g = Make(0, nullptr, 0, nullptr, u"\u03C4\u03AF\u03C4\u03BB\u03BF\u03C2 \u0437\u0430\u043C\u0435\u0442\u043A\u0438");
  // The same title in capitals, except for the final sigma, which stays as it is. The next search
  // differs from the title only in that letter and must find nothing.
  EXPECT_EQ(FindWindowW(nullptr, u"\u03A4\u038A\u03A4\u039B\u039F\u03C2 \u0417\u0410\u041C\u0415\u0422\u041A\u0418"), g);
  EXPECT_EQ(FindWindowW(nullptr, u"\u03C4\u03AF\u03C4\u03BB\u03BF\u03C3 \u0437\u0430\u043C\u0435\u0442\u043A\u0438"), nullptr)
      << "final and plain sigma are two letters";
  WNDCLASSW cyrillic{};
  cyrillic.lpfnWndProc = DefWindowProcW;
  cyrillic.lpszClassName = u"\u041E\u043A\u043D\u043E";
  ASSERT_NE(RegisterClassW(&cyrillic), 0);
  WNDCLASSW info{};
  // Every letter has the other case from the registered name, so the match rests on folding alone
  // and not on a part that happens to be equal.
  EXPECT_TRUE(GetClassInfoW(nullptr, u"\u043E\u041A\u041D\u041E", &info));
  EXPECT_TRUE(UnregisterClassW(u"\u041E\u041A\u041D\u041E", nullptr));
}

TEST_F(WindowTest, ShowPaintAndUpdate) {
  HWND h = Make();
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(ShowWindow(h, SW_SHOWNA));  // was hidden
  EXPECT_TRUE(IsWindowVisible(h));
  RECT u{};
  // The FALSE asks for no erasing, and reading the rectangle does not validate it, so UpdateWindow
  // still finds something to paint.
  EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));  // showing makes it all need paint
  EXPECT_EQ(u.right, 100);
  Clear();
  // Sends WM_PAINT straight to the procedure, without a message loop, so the log can be checked as
  // soon as it returns.
  ASSERT_TRUE(UpdateWindow(h));
  EXPECT_EQ(Seq({WM_PAINT}, {{h, "w"}}), "PAINT@w ");
  EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));  // DefWindowProcW validated it
  Clear();
  UpdateWindow(h);
  EXPECT_EQ(Seq({WM_PAINT}, {}), "");  // nothing to paint: nothing sent
  RECT part{10, 10, 20, 20};
  InvalidateRect(h, &part, FALSE);
  // Only the invalidated part comes back, since the earlier paint left nothing else that needed
  // painting.
  EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.bottom, 20);
  // The result is the visibility from before the call, so hiding a visible window gives true.
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(WindowTest, EnableWindowReportsPreviousStateAndSendsEnable) {
  HWND h = Make();
  Clear();
  // The result tells whether the window was disabled before: false on this first call, true on the
  // two that follow. Of the three calls only the first and the last change the state, which makes
  // two WM_ENABLE.
  EXPECT_FALSE(EnableWindow(h, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_TRUE(EnableWindow(h, FALSE));   // already disabled: no message
  EXPECT_TRUE(EnableWindow(h, TRUE));
  EXPECT_TRUE(IsWindowEnabled(h));
  EXPECT_EQ(Seq({WM_ENABLE}, {{h, "w"}}), "ENABLE@w ENABLE@w ");
  // The enabled state is kept in the style itself, so the WS_DISABLED bit must be clear again.
  EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & WS_DISABLED, 0);
}

TEST_F(WindowTest, CloseDestroysThroughDefWindowProc) {
  HWND h = Make();
  // The recorder leaves WM_CLOSE to the default handling, which destroys the window before the
  // send returns.
  EXPECT_EQ(SendMessageW(h, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(h));
}

// Windows and menus share one handle space: no menu ever answers as a window or the other way round,
// however the menus' slots are churned while windows live.
TEST_F(WindowTest, WindowAndMenuHandlesNeverAlias) {
  std::vector<HWND> windows;
  for (int i = 0; i < 8; ++i) windows.push_back(Make());
  int aliases = 0;
  // Each round makes 64 menus and destroys them all, 512 over the test, so freed slots can be
  // taken again while the eight windows stay alive. Both directions are checked while the round's
  // menus still exist.
  for (int round = 0; round < 8; ++round) {
    std::vector<HMENU> menus;
    for (int i = 0; i < 64; ++i) menus.push_back(CreatePopupMenu());
    for (HMENU m : menus) {
      ASSERT_NE(m, nullptr);
      if (IsWindow(reinterpret_cast<HWND>(m))) ++aliases;
    }
    for (HWND w : windows) {
      if (IsMenu(reinterpret_cast<HMENU>(w))) ++aliases;
    }
    for (HMENU m : menus) DestroyMenu(m);
  }
  EXPECT_EQ(aliases, 0);
  HMENU m = CreateMenu();
  SetLastError(0);
  // A live menu handle given to a window function fails like any bad window handle, and a window
  // handle given to a menu function fails the same way. Null and -1 are also what these calls give
  // on failure, so the error is checked too.
  EXPECT_EQ(GetParent(reinterpret_cast<HWND>(m)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0);
  EXPECT_EQ(GetMenuItemCount(reinterpret_cast<HMENU>(windows[0])), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  DestroyMenu(m);
}
