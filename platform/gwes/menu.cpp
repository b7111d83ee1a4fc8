// Menus: the menu table and the calls that build, query and change menus.
//
// Sections: the table (handles with generations) | finding items | creating and destroying |
// loading from templates | items: insert, append, delete, remove | check and enable | item info.
//
// Menu handles come from the user-handle table shared with windows, so a menu never takes the value of
// a live window, and the handle of a destroyed menu keeps failing with ERROR_INVALID_MENU_HANDLE after
// its slot is reused. One lock guards the menus; no call holds it while it runs anything outside this
// file.
#include <algorithm>
#include <memory>
#include <mutex>

#include "gwes_internal.h"
#include "menu_template.h"

namespace gwes {
namespace {

struct Item {
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  std::u16string text;
  ULONG_PTR data = 0;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
};

struct Menu {
  bool popup = false;
  std::vector<Item> items;
};

constexpr UINT kTypeFlags = MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_OWNERDRAW | MF_BITMAP |
                            MF_RIGHTJUSTIFY | MFT_RADIOCHECK | MFT_RIGHTORDER;
constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

std::mutex& TableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
Menu* MenuLocked(HMENU h) { return static_cast<Menu*>(UserObject(h, UserType::Menu)); }

Menu* ValidMenuLocked(HMENU h) {
  Menu* m = MenuLocked(h);
  if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return m;
}

HMENU NewMenuLocked(bool popup) {
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  HMENU h = static_cast<HMENU>(NewUserHandle(UserType::Menu, m.get()));
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  m.release();
  return h;
}

// Frees a menu and, depth first, the menus its items open. A sub-menu shared by two parents or a
// handle already gone is simply skipped, so nothing is freed twice.
void DestroyLocked(HMENU h) {
  Menu* m = MenuLocked(h);
  if (!m) return;
  std::unique_ptr<Menu> gone(m);
  FreeUserHandle(h);
  for (const Item& it : gone->items) {
    if (it.sub) DestroyLocked(it.sub);
  }
}

// ---- Finding items ----
struct Found {
  Menu* menu = nullptr;
  size_t index = 0;
};

// By command, the menu's own items first in order, each pop-up searched where it stands, as the
// platform searches sub-menus. The depth bound keeps a damaged chain from recursing without end.
bool FindByCommandLocked(Menu* m, UINT id, int depth, Found* out) {
  if (depth > kMaxMenuDepth) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    if (!it.sub && it.id == id) {
      *out = {m, i};
      return true;
    }
    if (it.sub) {
      if (Menu* sub = MenuLocked(it.sub); sub && FindByCommandLocked(sub, id, depth + 1, out)) return true;
    }
  }
  return false;
}

bool FindLocked(Menu* m, UINT item, bool byPosition, Found* out) {
  if (byPosition) {
    if (item >= m->items.size()) return false;
    *out = {m, item};
    return true;
  }
  return FindByCommandLocked(m, item, 0, out);
}

// True when `target` can be reached from `from` through pop-up items (or is `from`).
bool ReachesLocked(HMENU from, HMENU target, int depth) {
  if (from == target) return true;
  if (depth > kMaxMenuDepth) return true;  // treat a chain this deep as a cycle: refuse it
  Menu* m = MenuLocked(from);
  if (!m) return false;
  for (const Item& it : m->items) {
    if (it.sub && ReachesLocked(it.sub, target, depth + 1)) return true;
  }
  return false;
}

// Checks a sub-menu before it is attached to `parent`: it must be live and must not contain `parent`.
bool CheckSubLocked(HMENU parent, HMENU sub) {
  if (!MenuLocked(sub)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return false;
  }
  if (ReachesLocked(sub, parent, 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

bool BuildLocked(Menu* m, const std::vector<MenuTemplateItem>& items) {
  for (const MenuTemplateItem& t : items) {
    Item it;
    it.type = t.type;
    it.state = t.state;
    it.id = t.id;
    it.text = t.text;
    if (t.popup) {
      it.sub = NewMenuLocked(true);
      if (!it.sub) return false;
      m->items.push_back(it);  // attached first, so a failure below frees it with the rest
      Menu* sub = MenuLocked(it.sub);
      if (!BuildLocked(sub, t.children)) return false;
      // The table may have grown: `m` stays valid (menus live behind unique_ptr).
      continue;
    }
    m->items.push_back(std::move(it));
  }
  return true;
}

}  // namespace

HMENU CreateMenuFromTemplate(const ParsedMenuTemplate& parsed) {
  std::lock_guard<std::mutex> hold(TableLock());
  HMENU top = NewMenuLocked(false);
  if (!top) return nullptr;
  if (!BuildLocked(MenuLocked(top), parsed.items)) {
    DestroyLocked(top);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return top;
}

HMENU LoadMenuFromBytes(const BYTE* data, size_t size) {
  ParsedMenuTemplate parsed;
  MenuTemplateError error;
  if (!ParseMenuTemplate(data, size, &parsed, &error)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return CreateMenuFromTemplate(parsed);
}

bool SnapshotMenu(HMENU menu, std::vector<MenuItemView>* items) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = MenuLocked(menu);
  if (!m) return false;
  items->clear();
  for (const Item& it : m->items) items->push_back(MenuItemView{it.type, it.state, it.id, it.sub, it.text});
  return true;
}

}  // namespace gwes

using namespace gwes;

// ---- Creating and destroying ----
extern "C" HMENU CreateMenu(void) {
  std::lock_guard<std::mutex> hold(TableLock());
  return NewMenuLocked(false);
}

extern "C" HMENU CreatePopupMenu(void) {
  std::lock_guard<std::mutex> hold(TableLock());
  return NewMenuLocked(true);
}

extern "C" BOOL DestroyMenu(HMENU hMenu) {
  std::lock_guard<std::mutex> hold(TableLock());
  if (!ValidMenuLocked(hMenu)) return FALSE;
  DestroyLocked(hMenu);
  return TRUE;
}

extern "C" BOOL IsMenu(HMENU hMenu) {
  std::lock_guard<std::mutex> hold(TableLock());
  return MenuLocked(hMenu) ? TRUE : FALSE;
}

// ---- Loading from templates ----
// The template comes without its size, so the caller vouches for it; the parser reads it in order and
// stops at its last item, and no template is allowed to run past the largest a resource can be.
extern "C" HMENU LoadMenuIndirectW(const MENUTEMPLATEW* lpMenuTemplate) {
  if (!lpMenuTemplate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadMenuFromBytes(static_cast<const BYTE*>(lpMenuTemplate), 0x10000);
}

extern "C" HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
  HRSRC info = FindResourceW(hInstance, lpMenuName, RT_MENU);
  if (!info) return nullptr;  // FindResourceW has set the last error
  HGLOBAL res = LoadResource(hInstance, info);
  DWORD size = SizeofResource(hInstance, info);
  const void* data = res ? LockResource(res) : nullptr;
  if (!data) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return LoadMenuFromBytes(static_cast<const BYTE*>(data), size);
}

// ---- Queries ----
extern "C" HMENU GetSubMenu(HMENU hMenu, int nPos) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
  HMENU sub = m->items[nPos].sub;
  return MenuLocked(sub) ? sub : nullptr;
}

extern "C" int GetMenuItemCount(HMENU hMenu) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

extern "C" UINT GetMenuItemID(HMENU hMenu, int nPos) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return 0xFFFFFFFFu;
  const Item& it = m->items[nPos];
  return it.sub ? 0xFFFFFFFFu : it.id;
}

// ---- Items: insert, append, delete, remove ----
extern "C" BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  if (!m) return FALSE;
  Item it;
  it.type = uFlags & kTypeFlags;
  it.state = uFlags & kStateFlags;
  if (uFlags & MF_POPUP) {
    auto sub = reinterpret_cast<HMENU>(uIDNewItem);
    if (!CheckSubLocked(hMenu, sub)) return FALSE;
    it.sub = sub;
  } else {
    it.id = static_cast<UINT>(uIDNewItem);
  }
  if (it.type & (MF_OWNERDRAW | MF_BITMAP)) {
    it.data = reinterpret_cast<ULONG_PTR>(lpNewItem);  // item data or bitmap handle, not text
  } else if (!(it.type & MF_SEPARATOR) && lpNewItem) {
    it.text = lpNewItem;
  }
  Menu* target = m;
  size_t at = m->items.size();
  if (uFlags & MF_BYPOSITION) {
    if (uPosition < m->items.size()) at = uPosition;  // -1 or past the end appends
  } else {
    Found f;
    if (!FindByCommandLocked(m, uPosition, 0, &f)) {
      SetLastError(kErrorMenuItemNotFound);
      return FALSE;
    }
    target = f.menu;
    at = f.index;
  }
  target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  return TRUE;
}

extern "C" BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  return InsertMenuW(hMenu, 0xFFFFFFFFu, (uFlags & ~MF_BYCOMMAND) | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

namespace {
BOOL TakeItem(HMENU hMenu, UINT uPosition, UINT uFlags, bool destroySub) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  if (!m) return FALSE;
  Found f;
  if (!FindLocked(m, uPosition, (uFlags & MF_BYPOSITION) != 0, &f)) {
    SetLastError(kErrorMenuItemNotFound);
    return FALSE;
  }
  HMENU sub = f.menu->items[f.index].sub;
  f.menu->items.erase(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index));
  if (destroySub && sub) DestroyLocked(sub);
  return TRUE;
}
}  // namespace

extern "C" BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  return TakeItem(hMenu, uPosition, uFlags, true);
}

extern "C" BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  return TakeItem(hMenu, uPosition, uFlags, false);
}

// ---- Check and enable: both answer the previous state, or -1 when the item is missing ----
extern "C" DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  Found f;
  if (!m || !FindLocked(m, uIDCheckItem, (uCheck & MF_BYPOSITION) != 0, &f)) return 0xFFFFFFFFu;
  Item& it = f.menu->items[f.index];
  DWORD previous = it.state & MF_CHECKED;
  it.state = (it.state & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  return previous;
}

extern "C" BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  Found f;
  if (!m || !FindLocked(m, uIDEnableItem, (uEnable & MF_BYPOSITION) != 0, &f)) return -1;
  Item& it = f.menu->items[f.index];
  BOOL previous = static_cast<BOOL>(it.state & (MF_GRAYED | MF_DISABLED));
  it.state = (it.state & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

// ---- Item info ----
namespace {
bool IsTextItem(const Item& it) { return !(it.type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)); }
}  // namespace

extern "C" BOOL GetMenuItemInfoW(HMENU hMenu, UINT uItem, BOOL fByPosition, LPMENUITEMINFOW lpmii) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  if (!m) return FALSE;
  if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Found f;
  if (!FindLocked(m, uItem, fByPosition != FALSE, &f)) {
    SetLastError(kErrorMenuItemNotFound);
    return FALSE;
  }
  const Item& it = f.menu->items[f.index];
  UINT mask = lpmii->fMask;
  if (mask & MIIM_STATE) lpmii->fState = it.state;
  if (mask & MIIM_ID) lpmii->wID = it.id;
  if (mask & MIIM_SUBMENU) lpmii->hSubMenu = it.sub;
  if (mask & MIIM_DATA) lpmii->dwItemData = it.data;
  if (mask & MIIM_CHECKMARKS) {
    lpmii->hbmpChecked = it.checked;
    lpmii->hbmpUnchecked = it.unchecked;
  }
  if (mask & MIIM_TYPE) {
    lpmii->fType = it.type;
    if (!IsTextItem(it)) {
      if (it.type & (MFT_BITMAP | MFT_OWNERDRAW)) lpmii->dwTypeData = reinterpret_cast<LPWSTR>(it.data);
      lpmii->cch = 0;
    } else if (!lpmii->dwTypeData || lpmii->cch == 0) {
      lpmii->cch = static_cast<UINT>(it.text.size());  // the length the caller must make room for
    } else {
      size_t n = std::min<size_t>(it.text.size(), lpmii->cch - 1);
      it.text.copy(lpmii->dwTypeData, n);
      lpmii->dwTypeData[n] = 0;
      lpmii->cch = static_cast<UINT>(n);
    }
  }
  return TRUE;
}

extern "C" BOOL SetMenuItemInfoW(HMENU hMenu, UINT uItem, BOOL fByPosition, LPCMENUITEMINFOW lpmii) {
  std::lock_guard<std::mutex> hold(TableLock());
  Menu* m = ValidMenuLocked(hMenu);
  if (!m) return FALSE;
  if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Found f;
  if (!FindLocked(m, uItem, fByPosition != FALSE, &f)) {
    SetLastError(kErrorMenuItemNotFound);
    return FALSE;
  }
  UINT mask = lpmii->fMask;
  // Every check comes before the first change, so a refused call leaves the item as it was.
  if ((mask & MIIM_SUBMENU) && lpmii->hSubMenu && !CheckSubLocked(hMenu, lpmii->hSubMenu)) return FALSE;
  Item& it = f.menu->items[f.index];
  if (mask & MIIM_STATE) it.state = lpmii->fState & kStateFlags;
  if (mask & MIIM_ID) it.id = lpmii->wID;
  if (mask & MIIM_SUBMENU) it.sub = lpmii->hSubMenu;
  if (mask & MIIM_DATA) it.data = lpmii->dwItemData;
  if (mask & MIIM_CHECKMARKS) {
    it.checked = lpmii->hbmpChecked;
    it.unchecked = lpmii->hbmpUnchecked;
  }
  if (mask & MIIM_TYPE) {
    it.type = lpmii->fType & kTypeFlags;
    it.text.clear();
    if (IsTextItem(it)) {
      if (lpmii->dwTypeData) it.text = lpmii->dwTypeData;
    } else if (it.type & (MFT_BITMAP | MFT_OWNERDRAW)) {
      it.data = reinterpret_cast<ULONG_PTR>(lpmii->dwTypeData);
    }
  }
  return TRUE;
}
