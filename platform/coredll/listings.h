// Folder listings kept between searches while the folder reports no change.
//
// A walk over the device lists the same folders again and again (a sync lists every folder three
// times per session). A listing read in full is kept with every entry's facts, and the folder is
// watched with inotify: every change inside it (content, attributes and the ARCHIVE record's
// attribute, times, names coming and going, the folder itself moved or removed) drops the listing,
// and the queue of changes is taken in before any kept listing is served, so a change by any process
// shows in the very next search. An overflow of the queue drops every listing.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace coredll {

struct KeptEntry {
  std::u16string name;
  std::string host8;
  unsigned char type;     // the folder's d_type for it
  bool present = false;   // reported at all (a link to a folder is not)
  bool live = false;      // its facts are not covered by the folder's notifications: read again
  WIN32_FIND_DATAW data;  // as reported, when present and not live
};

struct Listing {
  std::vector<KeptEntry> entries;  // sorted as searches report them
  std::unordered_map<std::string, size_t> byHostName;  // filled when the listing is kept
  bool dropped = false;            // guarded by the listings' own lock; read through ListingStands
};

// The kept listing of a host folder, after taking in the changes reported so far; null when none.
std::shared_ptr<Listing> KeptListing(const std::string& hostFolder);
// Starts watching a folder whose listing is about to be read (before the reading, so a change
// meanwhile is not missed). A token for KeepListing, or -1 when the folder cannot be watched.
long long WatchForListing(const std::string& hostFolder);
// Keeps a listing just read, unless the folder changed since its watch began.
void KeepListing(const std::string& hostFolder, long long token, std::shared_ptr<Listing> listing);
// Whether a served listing still stands, after taking in the changes reported so far.
bool ListingStands(const Listing& listing);
// Whether a kept listing of `hostFolder` that still stands shows `name` as a folder of its own (not a
// link), so a path can be walked through it without asking the file system.
// `readNames` keeps the folder's names (and only them) first when it has no kept listing: for the
// device root, which searches never keep (cards are found there) but every path walks through.
// `changesTaken`, when given, spares reading the queue again within one call of the platform: the
// first answer reads it and sets it, later ones trust that reading.
bool KeptFolder(const std::string& hostFolder, const std::string& name, bool readNames = false,
                bool* changesTaken = nullptr);
// Whether such a listing reports `name` (under exactly that host name) at all: it exists, whatever it
// is, and a path ending in it needs no look at the file system.
bool KeptShows(const std::string& hostFolder, const std::string& name, bool readNames = false,
               bool* changesTaken = nullptr);

}  // namespace coredll
