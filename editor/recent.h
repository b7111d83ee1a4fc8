// The recent-files list: eight entries with the selection each document had when it was left, the
// Recent pop-up of the File menu, and their registry form.
#pragma once
#include "windows.h"
#include "mystring.h"
#include "recent_hooks.h"

inline constexpr int RecentCapacity = 8;
inline constexpr int RecentFirstCommand = 39990;
inline constexpr int ClearRecentCommand = 40020;

// One entry. Its name and location are the program-wide RecentNames[i] and RecentLocations[i].
class CRecentItem {
 public:
  virtual ~CRecentItem() {}
  bool IsPresent() const { return name && location && name->length > 0 && location->length > 0; }
  CMyString* name = nullptr;      // the file name shown in the menu (ANSI)
  CMyString* location = nullptr;  // the full path; the entry's key
  DWORD selectionStart = 0;
  DWORD selectionEnd = 0;
};

// The list, index 0 the most recent.
class CRecent {
 public:
  CRecent();
  virtual ~CRecent() {}
  CRecentItem items[RecentCapacity];
};

// The list with its pop-up menu; the pop-up is an item of the File menu while attached.
class CRecentMenu {
 public:
  virtual ~CRecentMenu();
  CRecent list;
  HMENU popup = nullptr;
  bool attached = false;
};

extern CRecentMenu g_recent;

void SaveRecentList();
int RememberSelection();
int ClearRecent();
void OpenRecent(int index);
int CountMenuItems(HMENU menu);
