// `replhost sync --desktop DIR`: one two-way session between the device's notes and a desktop folder.
//   session state   the two sides of every note as this session sees them
//   records         the host's bookkeeping, written in batches
//   device view     enumeration, blindness, which identifier is which record
//   desktop view    the scan, types the device does not take, names that fold together
//   plan            one decision per note, the mass-deletion guard
//   actions         the transfers and deletions, each checked against what was read
//   identification  learning the identifiers of notes the device was just sent
//   session         the order of it all
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "decide.h"
#include "desktop.h"
#include "names.h"
#include "provider.h"
#include "qrt.h"
#include "records.h"
#include "replhost.h"

namespace replhost {
namespace {

constexpr const char16_t* kMyDocuments = u"\\My Documents";
// Records are committed in groups of this many changes: a session cut short loses at most one group,
// which only makes the next session look at those notes as new.
constexpr int kBatch = 256;
// The mass-deletion guard: more than this many deletions on one side, and more than half of it.
constexpr size_t kMassDelete = 50;

// ---- session state ----
// The device file behind a note as the host sees it: a change of any of these while the session
// works on the note means somebody edited it meanwhile.
struct DeviceStamp {
  bool ok = false;
  int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
  uint64_t inode = 0;
  bool operator==(const DeviceStamp& o) const {
    return ok && o.ok && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs && inode == o.inode;
  }
};

DeviceStamp StampOf(const std::string& devicePath) {
  DeviceStamp s;
  std::string host;
  struct stat st;
  if (devicePath.empty() || !qrt::DeviceToHost(qrt::FromUtf8(devicePath).c_str(), host) ||
      lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return s;
  s.ok = true;
  s.size = st.st_size;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.inode = st.st_ino;
  return s;
}

struct DeviceNote {
  UINT oid = 0;
  std::string path;  // device path (UTF-8)
  std::string name;  // the desktop name it travels as
  Side side = Side::Unchanged;
  bool haveBytes = false;
  std::string bytes;
  DeviceStamp stamp;  // taken when the bytes were read
  uint64_t hash = 0;  // of the bytes read
  int64_t size = 0;   // of the bytes read
};

// A note read only for its name keeps its bytes in memory up to this size; a larger one is read
// again when it travels.
constexpr size_t kKeptBytes = 256 * 1024;

// One note's plan: the names on each side and what is done.
struct Plan {
  std::string key;       // the folded name
  std::string name;      // the desktop name acted on
  std::string recorded;  // the record's name ("" without one)
  Action action = Action::None;
  std::string from;       // a rename: the folded name of the note's old plan
  std::string temporary;  // a device version already written beside its place, waiting to be moved in
  uint64_t hash = 0;
};

class Session {
 public:
  Session(const SyncOptions& options, bool* failed) : options_(options), failed_(failed) {}
  ~Session() {
    if (listing_.joinable()) listing_.join();
  }
  bool Run(const std::string& dir);

 private:
  void Problem(const std::string& text) {
    Complain(text);
    *failed_ = true;
  }
  bool LoadRecords();
  bool CheckDevice(std::string& identity);
  bool Put(const Record& r);
  // Every record write goes into the session's open transaction; a failure stops the session.
  bool BeginRecordWrite();
  bool RecordWriteFailed(const std::string& error);
  void ForgetOid(const Record& r);
  bool Erase(const std::string& name);
  bool Flush();

  void BuildDeviceView(const Provider::Enumeration& e);
  void AddDeviceNote(DeviceNote note);
  bool ReadDeviceNote(DeviceNote& note, std::string* desktopName);
  Side UnlistedDeviceSide(const Record& r);
  std::string ExpectedDevicePath(const std::u16string& packetName) const;

  void BuildDesktopView(std::vector<std::string>& problems);
  Side DesktopSide(const std::string& name, const Record* r) const;

  std::vector<std::string> AllKeys() const;
  void PlanAll();
  void PairRenames();
  void Guard();
  void Apply(Plan& p);
  void Line(const char* action, const std::string& name);

  bool ToDesktop(const std::string& name, DeviceNote& note, const std::string& recorded, Plan* plan = nullptr);
  void PrepareDesktopWrites();
  bool ToDevice(const std::string& name, DeviceNote* note, const std::string& recorded);
  bool PacketFor(const std::string& name, const DeviceNote* note, std::u16string& packetName,
                 const std::string& recorded = "") const;
  void NotePending();
  bool Conflict(const std::string& name, DeviceNote& note, const std::string& recorded);
  void MarkSent(DeviceNote& note);
  void Identify();

  SyncOptions options_;
  bool* failed_;
  bool stopped_ = false;  // the records cannot be written: nothing more is done
  int actions_ = 0;
  int pendingWrites_ = 0;
  DesktopFolder folder_;
  DesktopFolder::Listing desktopListing_;  // written by listing_ until it is joined
  std::thread listing_;
  bool listed_ = false;
  Records store_;
  Provider provider_;
  DeviceSettings settings_;
  std::map<std::string, Record> records_;           // by name
  std::map<std::string, std::string> recordByKey_;  // folded name -> record name
  std::map<UINT, std::string> recordByOid_;
  std::map<std::string, DesktopFile> files_;        // by name
  std::map<std::string, std::string> fileByKey_;    // folded name -> desktop name
  std::vector<std::string> blind_;
  std::map<std::string, DeviceNote> device_;        // by folded name
  std::set<std::string> busyKeys_;                  // several device notes under one name
  std::set<UINT> removed_;
  std::string deviceBlind_;                         // why the device cannot be trusted to be complete
  bool unreadNote_ = false;                         // a device note could not be read or named
  std::vector<Plan> plans_;
  int skippedTypes_ = 0;
};

void Session::Line(const char* action, const std::string& name) {
  printf("%s %s\n", action, name.c_str());
  fflush(stdout);
  ++actions_;
}

// ---- records ----
bool Session::Flush() {
  std::string error;
  if (store_.InTransaction() && !store_.Commit(&error)) {
    stopped_ = true;
    Problem("cannot write the records file: " + error);
    return false;
  }
  pendingWrites_ = 0;
  return true;
}

void Session::ForgetOid(const Record& r) {
  auto o = recordByOid_.find(r.oid);
  if (r.oid != 0 && o != recordByOid_.end() && o->second == r.name) recordByOid_.erase(o);
}

// A file written within this long before its stamp was taken may be written again within the same
// tick of the file system's clock, keeping size, time and inode: its stamp is not trusted to skip a
// read next time.
constexpr int64_t kRacyNs = 100 * 1000 * 1000;

int64_t NowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool Session::Put(const Record& given) {
  if (!BeginRecordWrite()) return false;
  Record r = given;
  if (NowNs() - r.mtimeNs < kRacyNs) r.inode = 0;
  std::string error;
  if (!store_.Put(r, &error)) return RecordWriteFailed(error);
  auto old = records_.find(r.name);
  if (old != records_.end()) ForgetOid(old->second);
  records_[r.name] = r;
  recordByKey_[FoldName(r.name)] = r.name;
  if (r.oid != 0) recordByOid_[r.oid] = r.name;
  if (++pendingWrites_ >= kBatch) Flush();
  return !stopped_;
}

bool Session::BeginRecordWrite() {
  if (stopped_) return false;
  std::string error;
  if (store_.InTransaction() || store_.Begin(&error)) return true;
  stopped_ = true;
  Problem("cannot write the records file: " + error);
  return false;
}

bool Session::RecordWriteFailed(const std::string& error) {
  stopped_ = true;
  Problem("cannot write the records file: " + error + "; the session stops here");
  return false;
}

bool Session::Erase(const std::string& name) {
  if (!BeginRecordWrite()) return false;
  std::string error;
  if (!store_.Erase(name, &error)) return RecordWriteFailed(error);
  auto old = records_.find(name);
  if (old != records_.end()) {
    ForgetOid(old->second);
    auto k = recordByKey_.find(FoldName(name));
    if (k != recordByKey_.end() && k->second == name) recordByKey_.erase(k);
    records_.erase(old);
  }
  if (++pendingWrites_ >= kBatch) Flush();
  return !stopped_;
}

bool Session::LoadRecords() {
  std::string error;
  if (!store_.Open(folder_.path(), &error) || !store_.Load(records_, &error)) {
    const char* words = RecordsFailureWords(store_.failure());
    Complain("cannot use the records file: " + error + (*words ? "; nothing was changed" : ""));
    return false;
  }
  // A record whose name could lead outside the folder was not written by us: leave it out.
  for (auto it = records_.begin(); it != records_.end();) {
    std::string why;
    if (!IsSafeDesktopName(it->first, &why)) {
      Problem("the records file names \"" + it->first + "\", which is ignored (" + why + ")");
      it = records_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [name, r] : records_) {
    // Two records whose names fold together come from before names were folded: the first one
    // speaks for the note, the other is treated as unknown.
    recordByKey_.emplace(FoldName(name), name);
    if (r.oid != 0) recordByOid_.emplace(r.oid, name);
  }
  return true;
}

// The records belong to the device they were made with: with another one (a new phone, a reset
// one) nothing they say holds, and the session merges as a first one does.
bool Session::CheckDevice(std::string& identity) {
  std::string error, recorded;
  if (!DeviceIdentity(identity, &error)) {
    Complain(error);
    return false;
  }
  if (!store_.Identity(recorded, &error)) {
    Complain("cannot use the records file: " + error);
    return false;
  }
  if (recorded == identity) return true;
  if (!records_.empty())
    Complain(recorded.empty()
                 ? "the records do not say which device they were made with; this session merges both sides "
                   "and deletes nothing"
                 : "the records were made with another device; this session merges both sides and deletes "
                   "nothing");
  if (!store_.StartOver(identity, &error)) {
    const char* words = RecordsFailureWords(store_.failure());
    Complain("cannot write the records file: " + error + (*words ? "; nothing was changed" : ""));
    return false;
  }
  records_.clear();
  recordByKey_.clear();
  recordByOid_.clear();
  return true;
}

// ---- device view ----
// Where the provider files a note received under packetName (with no identifier given).
std::string Session::ExpectedDevicePath(const std::u16string& packetName) const {
  std::u16string path = kMyDocuments;
  size_t k = packetName.find_first_of(u"\\/");
  if ((k == std::u16string::npos || k == 0) && settings_.toNotes) path += u"\\Notes";
  path += u"\\";
  path += packetName;
  return qrt::ToUtf8(path);
}

bool Session::ReadDeviceNote(DeviceNote& note, std::string* desktopName) {
  std::u16string wire;
  std::string error;
  // Read between two looks at the file: a note edited during the read is not taken half-made.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DeviceStamp before = StampOf(note.path);
    HRESULT hr = provider_.ReadNote(note.oid, wire, note.bytes, &error);
    if (FAILED(hr)) {
      Problem("cannot read the device note " + (note.path.empty() ? Hex(static_cast<HRESULT>(note.oid)) : note.path) +
              ": " + (hr == E_UNEXPECTED ? error : ExplainHresult(hr, wire)));
      return false;
    }
    if (!(before == StampOf(note.path))) continue;
    if (desktopName) {
      std::string why;
      if (!DesktopNameFromPacket(wire, *desktopName, &why)) {
        Problem("the device note named \"" + qrt::ToUtf8(wire) + "\" is refused (" + why + ") and skipped");
        desktopName->clear();  // read, and known not to be any recorded note
        return false;
      }
    }
    note.stamp = before;
    note.hash = ContentHash(note.bytes.data(), note.bytes.size());
    note.size = static_cast<int64_t>(note.bytes.size());
    note.haveBytes = true;
    return true;
  }
  Complain("the device note " + note.path + " changed while it was read; it is left for the next session");
  return false;
}

void Session::AddDeviceNote(DeviceNote note) {
  const std::string key = FoldName(note.name);
  auto it = device_.find(key);
  if (it == device_.end()) {
    device_[key] = std::move(note);
    return;
  }
  // Two device notes that travel under one name (a.pwi in My Documents and in Notes, or a.txt beside
  // a.pwi): syncing either would overwrite the other on the desktop, so neither takes part.
  if (!busyKeys_.count(key))
    Problem("the device notes " + it->second.path + " and " + note.path + " both travel as \"" + note.name +
            "\"; neither is synced");
  busyKeys_.insert(key);
  it->second.side = Side::Busy;
}

void Session::BuildDeviceView(const Provider::Enumeration& e) {
  // A listing is complete only when every object came with an identifier and My Documents itself
  // could be read; otherwise a note missing from it says nothing.
  DWORD docs = GetFileAttributesW(kMyDocuments);
  WIN32_FIND_DATAW fd;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (docs == INVALID_FILE_ATTRIBUTES || !(docs & FILE_ATTRIBUTE_DIRECTORY)) {
    deviceBlind_ = "the device has no My Documents folder (is its card in?)";
  } else if ((h = FindFirstFileW(u"\\My Documents\\*", &fd)) == INVALID_HANDLE_VALUE &&
             GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_NO_MORE_FILES) {
    deviceBlind_ = "the device's My Documents folder cannot be read (error " + std::to_string(GetLastError()) + ")";
  }
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
  size_t listed = 0;
  bool unnamed = e.zeros > 1;
  for (UINT id : e.unchanged) unnamed = unnamed || id == 0;
  for (UINT id : e.unchanged) listed += id != 0;
  listed += e.changed.size();
  if (deviceBlind_.empty() && (unnamed || listed < e.cObjects))
    deviceBlind_ = "the device listed notes without identifiers (its identifier table is in use or cannot be mapped)";

  std::map<std::string, std::string> waiting;  // folded device path -> name of a record without identifier
  for (const auto& [name, r] : records_)
    if (r.oid == 0 && !r.devicePath.empty()) waiting[FoldName(r.devicePath)] = name;
  std::set<UINT> seen;
  auto add = [&](UINT id, Side side, std::u16string path16) {
    if (id == 0 || !seen.insert(id).second) return;
    DeviceNote note;
    note.oid = id;
    note.side = side;
    auto rec = recordByOid_.find(id);
    const Record* r = rec == recordByOid_.end() ? nullptr : &records_[rec->second];
    // An unchanged note the records already name needs no question: the same identifier is the
    // same note, and the records keep the path it had.
    if (side == Side::Unchanged && r && !r->devicePath.empty()) {
      note.path = r->devicePath;
      note.name = r->name;
      AddDeviceNote(std::move(note));
      return;
    }
    if (path16.empty()) path16 = provider_.PathOf(id);
    note.path = qrt::ToUtf8(path16);
    if (r) {
      note.name = r->name;
      AddDeviceNote(std::move(note));
      return;
    }
    // A note this host sent and has not heard the identifier of: it is where the provider files it.
    auto w = waiting.find(FoldName(note.path));
    if (w != waiting.end()) {
      Record bound = records_[w->second];
      bound.oid = id;
      bound.devicePath = note.path;
      note.name = w->second;
      waiting.erase(w);
      if (Put(bound)) AddDeviceNote(std::move(note));
      return;
    }
    std::string name = "?";
    if (!ReadDeviceNote(note, &name)) {
      // A note that could not be read might be a recorded one under another identifier; one whose
      // name is refused is none of them.
      if (!name.empty()) unreadNote_ = true;
      return;
    }
    if (note.bytes.size() > kKeptBytes) {
      std::string().swap(note.bytes);
      note.haveBytes = false;
    }
    note.name = name;
    AddDeviceNote(std::move(note));
  };
  for (size_t i = 0; i < e.changed.size(); ++i) add(e.changed[i], Side::Changed, e.changedPaths[i]);
  for (UINT id : e.unchanged) add(id, Side::Unchanged, u"");
  removed_.insert(e.removed.begin(), e.removed.end());
}

// A recorded note the listing does not hold: deleted only when the device has no such object any
// more; one that still exists (a type the device no longer syncs, a folder it does not list) is
// left alone.
Side Session::UnlistedDeviceSide(const Record& r) {
  if (!deviceBlind_.empty()) return Side::Busy;
  if (r.oid == 0) {
    // Sent, but never seen where the provider files it: unless something is there after all, the
    // device does not have it (it was moved or deleted there before it was named).
    const std::u16string path = qrt::FromUtf8(r.devicePath);
    if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Side::Busy;
    return Side::Unknown;
  }
  if (removed_.count(r.oid)) return Side::Absent;
  std::u16string path = provider_.PathOf(r.oid);
  if (path.empty()) path = qrt::FromUtf8(r.devicePath);
  if (path.empty()) return unreadNote_ ? Side::Busy : Side::Absent;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Side::Busy;
  const DWORD err = GetLastError();
  if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return Side::Busy;
  return unreadNote_ ? Side::Busy : Side::Absent;
}

// ---- desktop view ----
void Session::BuildDesktopView(std::vector<std::string>& problems) {
  // A file whose size, time and inode are what the records hold keeps the recorded hash unread.
  const DesktopFolder::KnownFile known = [this](const std::string& name, DesktopFile& f) {
    auto it = records_.find(name);
    if (it == records_.end() || it->second.inode == 0) return false;
    f.size = it->second.size;
    f.mtimeNs = it->second.mtimeNs;
    f.inode = it->second.inode;
    f.hash = it->second.hash;
    return true;
  };
  if (listing_.joinable()) listing_.join();
  if (!listed_) folder_.List(desktopListing_);
  folder_.Complete(desktopListing_, files_, problems, blind_, &known);
  for (auto it = files_.begin(); it != files_.end();) {
    const std::string& name = it->first;
    std::string why;
    if (!IsSafeDesktopName(name, &why)) {
      problems.push_back("the desktop file " + name + " is left out (" + why + ")");
      it = files_.erase(it);
      continue;
    }
    // A type the device does not take is neither sent nor, being absent there, deleted here.
    if (!settings_.types.Syncs(name)) {
      ++skippedTypes_;
      it = files_.erase(it);
      continue;
    }
    ++it;
  }
  // Names that fold together are one name on the device: the one the records know (or the first)
  // keeps it, each other one becomes a conflict copy of its own. Nearly every name folds alone.
  std::map<std::string, std::vector<std::string>> groups;  // only the folded names shared
  for (const auto& [name, file] : files_) {
    std::string key = FoldName(name);
    auto [at, added] = fileByKey_.emplace(key, name);
    if (added) continue;
    std::vector<std::string>& names = groups[key];
    if (names.empty()) names.push_back(at->second);
    names.push_back(name);
  }
  for (auto& [key, names] : groups) {
    std::string keeper = names.front();
    auto rec = recordByKey_.find(key);
    for (const std::string& n : names)
      if (rec != recordByKey_.end() && rec->second == n) keeper = n;
    fileByKey_[key] = keeper;
    for (const std::string& n : names) {
      if (n == keeper) continue;
      std::string copy, error;
      for (int i = 1; i < 1000 && copy.empty(); ++i) {
        std::string c = ConflictName(n, i);
        const std::string ck = FoldName(c);
        if (!fileByKey_.count(ck) && !recordByKey_.count(ck) && !folder_.Exists(c)) copy = c;
      }
      if (copy.empty() || !folder_.RenameNoReplace(n, copy, &error)) {
        Problem("the desktop names " + keeper + " and " + n + " are one name on the device, and " + n +
                " cannot be renamed: " + error);
        files_[n].readable = false;
        fileByKey_[key] = keeper;
        busyKeys_.insert(key);
        continue;
      }
      Complain("the desktop names " + keeper + " and " + n + " are one name on the device; " + n +
               " is now " + copy);
      Line("conflict", copy);
      files_[copy] = files_[n];
      files_.erase(n);
      fileByKey_[FoldName(copy)] = copy;
    }
  }
}

Side Session::DesktopSide(const std::string& name, const Record* r) const {
  auto f = files_.find(name);
  if (f == files_.end()) {
    for (const std::string& prefix : blind_)
      if (name.compare(0, prefix.size(), prefix) == 0) return Side::Busy;
    return Side::Absent;
  }
  if (!f->second.readable) return Side::Busy;
  if (!r) return Side::Changed;
  // A case-only rename is a change of the note's name, which travels like one of its content.
  if (r->name != name) return Side::Changed;
  return (r->size == f->second.size && r->hash == f->second.hash) ? Side::Unchanged : Side::Changed;
}

// ---- plan ----
// The folded names the three views hold, each once, in order: the three maps are merged as they
// stand (they are sorted the same way).
std::vector<std::string> Session::AllKeys() const {
  std::vector<std::string> keys;
  keys.reserve(std::max({device_.size(), fileByKey_.size(), recordByKey_.size()}));
  auto d = device_.begin();
  auto f = fileByKey_.begin();
  auto r = recordByKey_.begin();
  for (;;) {
    const std::string* least = nullptr;
    if (d != device_.end()) least = &d->first;
    if (f != fileByKey_.end() && (!least || f->first < *least)) least = &f->first;
    if (r != recordByKey_.end() && (!least || r->first < *least)) least = &r->first;
    if (!least) return keys;
    keys.push_back(*least);
    const std::string& key = keys.back();
    if (d != device_.end() && d->first == key) ++d;
    if (f != fileByKey_.end() && f->first == key) ++f;
    if (r != recordByKey_.end() && r->first == key) ++r;
  }
}

void Session::PlanAll() {
  for (const std::string& key : AllKeys()) {
    Plan p;
    p.key = key;
    auto rk = recordByKey_.find(key);
    const Record* r = rk == recordByKey_.end() ? nullptr : &records_[rk->second];
    if (r) p.recorded = r->name;
    auto fk = fileByKey_.find(key);
    auto dev = device_.find(key);
    p.name = fk != fileByKey_.end() ? fk->second : r ? r->name : dev->second.name;
    // A type the device does not take stays as it is on both sides.
    if (!settings_.types.Syncs(p.name) || busyKeys_.count(key)) continue;
    bool known = r != nullptr;
    Side deviceSide = dev != device_.end() ? dev->second.side : r ? UnlistedDeviceSide(*r) : Side::Absent;
    Side desktopSide = DesktopSide(p.name, r);
    // A note the device never named and does not have: as if this host had never sent it.
    if (deviceSide == Side::Unknown) {
      known = false;
      deviceSide = Side::Absent;
    }
    // A transfer to the device that did not finish: what it left there is not a version of the note.
    if (r && r->pending) {
      if (dev == device_.end()) {
        known = false;
      } else if (deviceSide == Side::Unchanged && desktopSide == Side::Unchanged) {
        // The record holds the desktop version that was on its way; a device note untouched since
        // does not have it, so it still has to travel.
        desktopSide = Side::Changed;
      } else if (deviceSide == Side::Changed && desktopSide != Side::Absent && desktopSide != Side::Busy) {
        DeviceNote& note = dev->second;
        if (note.haveBytes || ReadDeviceNote(note, nullptr)) {
          std::string bytes, error;
          DesktopFile info;
          if (folder_.Read(p.name, bytes, &info, &error) && bytes.compare(0, note.bytes.size(), note.bytes) == 0)
            deviceSide = Side::Unchanged, desktopSide = Side::Changed;
        } else {
          deviceSide = Side::Busy;
        }
      }
    }
    if (!deviceBlind_.empty() && (deviceSide == Side::Absent || deviceSide == Side::Unknown)) deviceSide = Side::Busy;
    bool same = false;
    // Without a record both sides count as changed (see Decide): the same bytes then need no copy.
    const bool bothChanged = (deviceSide == Side::Changed || (!known && deviceSide == Side::Unchanged)) &&
                             desktopSide == Side::Changed;
    if (bothChanged) {
      DeviceNote& note = dev->second;
      if (note.haveBytes || ReadDeviceNote(note, nullptr)) {
        const DesktopFile& f = files_[p.name];
        same = f.size == static_cast<int64_t>(note.bytes.size()) &&
               f.hash == ContentHash(note.bytes.data(), note.bytes.size());
      } else {
        deviceSide = Side::Busy;
      }
    }
    p.action = Decide(deviceSide, desktopSide, known, same);
    if (p.action != Action::None || (r && dev != device_.end())) plans_.push_back(p);
  }
}

// A note gone under one name and new under another, with the same bytes and unchanged otherwise,
// was renamed or moved: it is renamed on the other side, and keeps its identifier there.
void Session::PairRenames() {
  std::map<std::pair<int64_t, uint64_t>, std::vector<Plan*>> goneOnDesktop, goneOnDevice;
  for (Plan& p : plans_) {
    auto r = records_.find(p.recorded);
    if (r == records_.end()) continue;
    if (p.action == Action::DeleteOnDevice) goneOnDesktop[{r->second.size, r->second.hash}].push_back(&p);
    if (p.action == Action::DeleteOnDesktop) goneOnDevice[{r->second.size, r->second.hash}].push_back(&p);
  }
  if (goneOnDesktop.empty() && goneOnDevice.empty()) return;
  for (Plan& p : plans_) {
    if (!p.recorded.empty()) continue;
    if (p.action == Action::ToDevice && !device_.count(p.key)) {
      auto f = files_.find(p.name);
      if (f == files_.end()) continue;
      auto g = goneOnDesktop.find({f->second.size, f->second.hash});
      if (g == goneOnDesktop.end() || g->second.empty()) continue;
      Plan* old = g->second.back();
      g->second.pop_back();
      p.action = Action::RenameOnDevice;
      p.from = old->key;
      p.recorded = old->recorded;
      old->action = Action::None;
      old->recorded.clear();
    } else if (p.action == Action::ToDesktop && !files_.count(p.name)) {
      DeviceNote& note = device_[p.key];
      if (!note.stamp.ok) continue;  // never read
      auto g = goneOnDevice.find({note.size, note.hash});
      if (g == goneOnDevice.end() || g->second.empty()) continue;
      Plan* old = g->second.back();
      g->second.pop_back();
      p.action = Action::RenameOnDesktop;
      p.from = old->key;
      p.recorded = old->recorded;
      old->action = Action::None;
      old->recorded.clear();
    }
  }
}

// A session that would delete most of one side is far more often a mistake (a wrong folder, an
// emptied device) than a wish: it deletes nothing unless told to.
void Session::Guard() {
  size_t onDesktop = 0, onDevice = 0;
  for (const Plan& p : plans_) {
    onDesktop += p.action == Action::DeleteOnDesktop;
    onDevice += p.action == Action::DeleteOnDevice;
  }
  const size_t desktopNotes = files_.size(), deviceNotes = device_.size();
  const bool massDesktop = onDesktop > kMassDelete && onDesktop * 2 > desktopNotes;
  const bool massDevice = onDevice > kMassDelete && onDevice * 2 > deviceNotes;
  if ((!massDesktop && !massDevice) || options_.allowMassDelete) return;
  std::string what;
  if (massDesktop) what = std::to_string(onDesktop) + " of the " + std::to_string(desktopNotes) + " desktop notes";
  if (massDevice)
    what += (what.empty() ? "" : " and ") + std::to_string(onDevice) + " of the " + std::to_string(deviceNotes) +
            " device notes";
  Problem("this session would delete " + what + "; nothing is deleted (give --allow-mass-delete if that is meant)");
  for (Plan& p : plans_)
    if (p.action == Action::DeleteOnDesktop || p.action == Action::DeleteOnDevice) p.action = Action::None;
}

// ---- actions ----
// Whether the device file still holds the bytes read (an edit within one tick keeps the stamp).
bool StillHolds(const DeviceNote& note) {
  std::string host, bytes;
  if (!qrt::DeviceToHost(qrt::FromUtf8(note.path).c_str(), host)) return false;
  int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0 && ContentHash(bytes.data(), bytes.size()) == note.hash;
}

// Clears the device's mark only while the note is still what was read: an edit made meanwhile keeps
// it, and travels next time.
void Session::MarkSent(DeviceNote& note) {
  if (note.side != Side::Changed) return;
  if (note.haveBytes && !(note.stamp == StampOf(note.path) && StillHolds(note))) {
    Complain("the device note " + note.path + " changed during the session; it will be sent again next time");
    return;
  }
  if (!provider_.ClearChange(note.oid))
    Problem("the device note " + note.path + " is in use on the device; it will be sent again next time");
}

// The device versions that go to the desktop are written first, all of them, and made durable with
// one sync; each is then moved into place in its turn.
void Session::PrepareDesktopWrites() {
  bool any = false;
  for (Plan& p : plans_) {
    if (p.action != Action::ToDesktop || stopped_) continue;
    DeviceNote& note = device_[p.key];
    std::string error;
    if (!note.haveBytes && !ReadDeviceNote(note, nullptr)) {
      p.action = Action::None;
      continue;
    }
    if (!folder_.WriteTemporary(p.name, note.bytes, p.temporary, &error)) {
      Problem("cannot write " + p.name + ": " + error);
      p.action = Action::None;
      continue;
    }
    p.hash = ContentHash(note.bytes.data(), note.bytes.size());
    std::string().swap(note.bytes);  // on disk now: not held twice
    any = true;
  }
  std::string error;
  std::vector<std::string> written;
  for (const Plan& p : plans_)
    if (!p.temporary.empty()) written.push_back(p.temporary);
  if (any && !folder_.SyncWritten(written, &error)) {
    Problem("cannot write to the desktop folder: " + error);
    for (Plan& p : plans_)
      if (!p.temporary.empty()) {
        folder_.Discard(p.temporary);
        p.temporary.clear();
        if (p.action == Action::ToDesktop) p.action = Action::None;
      }
  }
}

bool Session::ToDesktop(const std::string& name, DeviceNote& note, const std::string& recorded, Plan* plan) {
  std::string error;
  if (!(plan && !plan->temporary.empty()) && !note.haveBytes && !ReadDeviceNote(note, nullptr)) return false;
  DesktopFile info;
  auto file = files_.find(name);
  bool changed = false;
  const DesktopFile* replaces = file == files_.end() ? nullptr : &file->second;
  const bool written = plan && !plan->temporary.empty()
                           ? folder_.Install(plan->temporary, name, plan->hash, &info, &error, replaces, &changed)
                           : folder_.WriteAtomic(name, note.bytes, &info, &error, replaces, &changed);
  if (plan) plan->temporary.clear();
  if (!written) {
    if (changed) {
      Complain("the desktop note " + name + " changed during the session; it is left for the next session");
      return false;
    }
    Problem("cannot write " + name + ": " + error);
    return false;
  }
  MarkSent(note);
  if (!recorded.empty() && recorded != name) Erase(recorded);
  Put(Record{name, note.oid, note.path, info.size, info.mtimeNs, info.hash, info.inode, false});
  return true;
}

// The packet name a note travels to the device under. A note the device already has goes back
// under the device's own name (only the last part follows the desktop, so that a rename travels),
// so that it lands on the same file.
bool Session::PacketFor(const std::string& name, const DeviceNote* note, std::u16string& packetName,
                        const std::string& recorded) const {
  if (!PacketNameFromDesktop(name, packetName)) return false;
  if (!note) return true;
  // Moved to another folder on the desktop: the desktop's folder is the one it goes to.
  auto folder = [](const std::string& n) { size_t s = n.rfind('/'); return s == std::string::npos ? std::string() : n.substr(0, s); };
  if (!recorded.empty() && FoldName(folder(recorded)) != FoldName(folder(name))) return true;
  const std::u16string path = qrt::FromUtf8(note->path);
  const std::u16string docs = std::u16string(kMyDocuments) + u"\\";
  if (path.size() <= docs.size() || _wcsnicmp(path.c_str(), docs.c_str(), docs.size()) != 0) return true;
  const std::u16string rel = path.substr(docs.size());
  const size_t cut = rel.rfind(u'\\');
  const size_t leaf = packetName.rfind(u'\\');
  packetName = (cut == std::u16string::npos ? u"" : rel.substr(0, cut + 1)) +
               (leaf == std::u16string::npos ? packetName : packetName.substr(leaf + 1));
  return true;
}

bool Session::ToDevice(const std::string& name, DeviceNote* note, const std::string& recorded) {
  std::string bytes, error;
  DesktopFile info;
  std::u16string packetName;
  if (!PacketFor(name, note, packetName, recorded)) {
    Problem("the name " + name + " has no device form");
    return false;
  }
  const UINT oid = note ? note->oid : 0;
  if (note) {
    // Replaced only while it is unchanged there: an edit made on the device meanwhile is a
    // conflict for the next session, not a loss.
    const std::u16string path = qrt::FromUtf8(note->path);
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (note->side == Side::Unchanged && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_ARCHIVE)) {
      Complain("the device note " + note->path + " changed during the session; it is left for the next session");
      return false;
    }
  } else {
    // The device takes one folder level for a note it does not have yet.
    size_t first = packetName.find(u'\\');
    if (first != std::u16string::npos && packetName.find(u'\\', first + 1) != std::u16string::npos) {
      Problem("cannot send " + name + " to the device: two folders deep: the device takes one");
      return false;
    }
  }
  if (!folder_.Read(name, bytes, &info, &error)) {
    Problem("cannot read " + error);
    return false;
  }
  const std::string expected = note ? note->path : ExpectedDevicePath(packetName);
  UINT oidNew = 0;
  HRESULT hr = provider_.SendNote(oid, packetName, bytes, &oidNew, &error);
  if (FAILED(hr)) {
    Problem("cannot send " + name + " to the device: " + ExplainHresult(hr, packetName));
    return false;
  }
  // The device path is learnt with the identifier; a new note's is usually named only by the next
  // enumeration (see Identify).
  std::string path = expected;
  if (oidNew != 0) {
    std::string named = qrt::ToUtf8(provider_.PathOf(oidNew));
    if (!named.empty()) path = named;
  }
  if (!recorded.empty() && recorded != name) {
    Erase(recorded);
    // The renamed note keeps its identifier on the device: a record left under yet another name
    // (a transfer noted under a new spelling that never finished) would later stand for it there.
    if (oid != 0) {
      std::vector<std::string> stale;
      for (const auto& [other, r] : records_)
        if (r.oid == oid && other != name) stale.push_back(other);
      for (const std::string& other : stale) Erase(other);
    }
  }
  Put(Record{name, oidNew, path, info.size, info.mtimeNs, info.hash, info.inode, false});
  return true;
}

// Every transfer to the device is noted before any starts, in one commit: one cut short is then
// known for what it is next time.
void Session::NotePending() {
  for (const Plan& p : plans_) {
    if (p.action != Action::ToDevice || stopped_) continue;
    auto dev = device_.find(p.key);
    const DeviceNote* note =
        dev != device_.end() && (dev->second.side == Side::Unchanged || dev->second.side == Side::Changed)
            ? &dev->second
            : nullptr;
    std::u16string packetName;
    auto file = files_.find(p.name);
    if (file == files_.end() || !PacketFor(p.name, note, packetName)) continue;
    const DesktopFile& f = file->second;
    Record r{p.name, note ? note->oid : 0, note ? note->path : ExpectedDevicePath(packetName),
             f.size, f.mtimeNs, f.hash, f.inode, true};
    // A record under another name stays as it is until the transfer is done.
    auto old = records_.find(p.name);
    if (old != records_.end() && old->second.oid != 0 && old->second.oid != r.oid) continue;
    Put(r);
  }
  Flush();
}

bool Session::Conflict(const std::string& name, DeviceNote& note, const std::string& recorded) {
  std::string copy;
  for (int n = 1; n < 1000 && copy.empty(); ++n) {
    std::string candidate = ConflictName(name, n);
    const std::string key = FoldName(candidate);
    if (!fileByKey_.count(key) && !device_.count(key) && !recordByKey_.count(key) && !folder_.Exists(candidate))
      copy = candidate;
  }
  std::string error;
  // The desktop's version moves aside first: from here on, whatever fails, both versions exist.
  if (copy.empty() || !folder_.RenameNoReplace(name, copy, &error)) {
    Problem("cannot keep the desktop's version of " + name + " beside the device's: " + error);
    return false;
  }
  files_[copy] = files_[name];
  files_.erase(name);
  fileByKey_[FoldName(copy)] = copy;
  bool ok = ToDesktop(name, note, recorded);
  ok = ToDevice(copy, nullptr, "") && ok;
  return ok;
}

void Session::Apply(Plan& p) {
  if (stopped_) return;
  auto dev = device_.find(p.key);
  DeviceNote* note = dev == device_.end() ? nullptr : &dev->second;
  const bool onDevice = note && (note->side == Side::Unchanged || note->side == Side::Changed);
  switch (p.action) {
    case Action::ToDesktop:
      if (ToDesktop(p.name, *note, p.recorded, &p)) Line("to-desktop", p.name);
      break;
    case Action::ToDevice:
      if (ToDevice(p.name, onDevice ? note : nullptr, p.recorded)) Line("to-device", p.name);
      break;
    case Action::DeleteOnDesktop: {
      std::string error;
      bool changed = false;
      auto file = files_.find(p.name);
      if (!folder_.Remove(p.name, &error, file == files_.end() ? nullptr : &file->second, &changed)) {
        if (changed)
          Complain("the desktop note " + p.name + " changed during the session; it is left for the next session");
        else
          Problem("cannot delete " + p.name + ": " + error);
        break;
      }
      if (Erase(p.recorded.empty() ? p.name : p.recorded)) Line("delete-on-desktop", p.name);
      break;
    }
    case Action::DeleteOnDevice: {
      const std::u16string path = qrt::FromUtf8(note->path);
      DWORD attrs = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_ARCHIVE)) {
        Complain("the device note " + note->path + " changed during the session; it is left for the next session");
        break;
      }
      // The provider deletes by identifier: one that now names another file (the note was moved
      // there under another record) is not the note this record stands for, which is gone.
      const std::u16string named = provider_.PathOf(note->oid);
      if (!named.empty() && !path.empty() && _wcsicmp(named.c_str(), path.c_str()) != 0) {
        Erase(p.recorded.empty() ? p.name : p.recorded);
        break;
      }
      HRESULT hr = provider_.DeleteNote(note->oid);
      if (FAILED(hr)) {
        Problem("cannot delete " + note->path + " on the device: " + ExplainHresult(hr, u""));
        break;
      }
      // The provider answers success whatever its deletion did; a note still there stays recorded.
      if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        Problem("the device kept " + note->path + " (it may be in use on the device); it will be deleted next time");
        break;
      }
      if (Erase(p.recorded.empty() ? p.name : p.recorded)) Line("delete-on-device", p.name);
      break;
    }
    case Action::Conflict:
      if (Conflict(p.name, *note, p.recorded)) Line("conflict", p.name);
      break;
    case Action::RenameOnDevice: {
      auto old = device_.find(p.from);
      if (old == device_.end()) break;
      const std::string was = p.recorded;
      if (ToDevice(p.name, &old->second, p.recorded)) Line("rename-on-device", was + " -> " + p.name);
      break;
    }
    case Action::RenameOnDesktop: {
      auto r = records_.find(p.recorded);
      auto file = files_.find(p.recorded);
      if (r == records_.end() || file == files_.end()) break;
      std::string error;
      bool changed = false;
      DesktopFile info = file->second;
      if (!folder_.Rename(p.recorded, p.name, &info, &error, &changed)) {
        if (changed)
          Complain("the desktop note " + p.recorded + " changed during the session; it is left for the next session");
        else
          Problem("cannot rename " + p.recorded + " to " + p.name + ": " + error);
        break;
      }
      MarkSent(*note);
      const std::string was = p.recorded;
      if (!Erase(was)) break;
      Put(Record{p.name, note->oid, note->path, info.size, info.mtimeNs, info.hash, info.inode, false});
      Line("rename-on-desktop", was + " -> " + p.name);
      break;
    }
    case Action::Reconcile: {
      MarkSent(*note);
      const DesktopFile& f = files_[p.name];
      if (!p.recorded.empty() && p.recorded != p.name) Erase(p.recorded);
      Put(Record{p.name, note->oid, note->path, f.size, f.mtimeNs, f.hash, f.inode, false});
      break;
    }
    case Action::Forget:
      Erase(p.recorded.empty() ? p.name : p.recorded);
      break;
    case Action::None: {
      // Both sides agree; keep the record in step with identifiers, paths and times that moved.
      auto rec = records_.find(p.recorded);
      auto file = files_.find(p.name);
      if (rec == records_.end() || !onDevice || file == files_.end() || !file->second.readable) break;
      const Record& r = rec->second;
      const DesktopFile& f = file->second;
      if (r.size != f.size || r.hash != f.hash || r.name != p.name) break;
      if (r.oid != note->oid || r.devicePath != note->path || r.mtimeNs != f.mtimeNs || r.inode != f.inode ||
          r.pending)
        Put(Record{p.name, note->oid, note->path, f.size, f.mtimeNs, f.hash, f.inode, false});
      break;
    }
  }
}

// ---- identification ----
// The provider names the identifier of a stored note only when the object store has one; on other
// volumes the note is known to the host by its identifier from the next enumeration, where it shows
// at the path the provider files it under, which the record waiting for it holds.
void Session::Identify() {
  std::map<std::string, std::string> waiting;  // folded device path -> record name
  for (const auto& [name, r] : records_)
    if (r.oid == 0 && !r.devicePath.empty()) waiting[FoldName(r.devicePath)] = name;
  if (waiting.empty() || stopped_) return;
  Provider::Enumeration e;
  std::string error;
  if (!provider_.Enumerate(e, &error)) return;
  std::vector<std::pair<UINT, std::u16string>> candidates;
  for (UINT id : e.unchanged)
    if (id != 0 && !recordByOid_.count(id)) candidates.emplace_back(id, u"");
  for (size_t i = 0; i < e.changed.size(); ++i)
    if (!recordByOid_.count(e.changed[i])) candidates.emplace_back(e.changed[i], e.changedPaths[i]);
  for (auto& [id, path16] : candidates) {
    if (path16.empty()) path16 = provider_.PathOf(id);
    auto w = waiting.find(FoldName(qrt::ToUtf8(path16)));
    if (w == waiting.end()) continue;
    Record updated = records_[w->second];
    updated.oid = id;
    updated.devicePath = qrt::ToUtf8(path16);
    Put(updated);
    waiting.erase(w);
  }
}

// ---- session ----
bool Session::Run(const std::string& dir) {
  std::string error;
  if (!folder_.Open(dir, &error)) {
    Complain("cannot open the desktop folder " + error);
    return false;
  }
  // One session per desktop folder at a time: two would both act on the same changes.
  const std::string lockPath = dir + "/.replhost.lock";
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    Complain(lock < 0 ? lockPath + ": " + strerror(errno) : "another session is using " + dir);
    if (lock >= 0) close(lock);
    return false;
  }
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) close(fd);
    }
  } unlock{lock}, unlockDevice{LockDevice(&error)};
  if (unlockDevice.fd < 0) {
    Complain(error);
    return false;
  }

  if (!LoadRecords()) return false;
  // The desktop folder is listed while the device is asked. The listing reads only that folder (and
  // removes what an interrupted session left in it), which nothing else uses until it is joined.
  try {
    listing_ = std::thread([this] {
      try {
        folder_.List(desktopListing_);
        listed_ = true;
      } catch (...) {
        listed_ = false;  // listed again, in this thread, when it is needed
      }
    });
  } catch (...) {
  }
  std::string identity;
  if (!CheckDevice(identity)) return false;
  settings_ = ReadDeviceSettings();
  std::u16string store;
  if (!RegisteredStore(store, &error) || !provider_.Load(store, true, &error) || !provider_.Begin(&error)) {
    Complain(error);
    return false;
  }
  provider_.ReportStatus(RSC_BEGIN_SYNC);
  Provider::Enumeration e;
  if (!provider_.Enumerate(e, &error)) {
    Complain(error);
    provider_.ReportStatus(RSC_END_SYNC);
    return false;
  }
  BuildDeviceView(e);
  if (!deviceBlind_.empty()) Problem(deviceBlind_ + "; nothing is deleted on either side this session");
  std::vector<std::string> problems;
  BuildDesktopView(problems);
  for (const std::string& p : problems) Problem(p);

  PlanAll();
  PairRenames();
  Guard();
  NotePending();
  PrepareDesktopWrites();
  for (Plan& p : plans_) Apply(p);
  for (Plan& p : plans_)
    if (!p.temporary.empty()) folder_.Discard(p.temporary);
  std::vector<std::string> restored;
  folder_.FinishAside(restored);
  for (const std::string& name : restored)
    Complain("a desktop note was written while the session replaced or deleted it; that version is kept as " +
             name + " and travels next time");
  folder_.SyncFolders();
  Identify();
  Flush();
  if (stopped_ && store_.failure() == RecordsFailure::Full)
    Complain("the desktop disk is full; what was not done is left for the next session");

  provider_.ReportStatus(RSC_END_SYNC);
  provider_.End();
  if (skippedTypes_ > 0 && (actions_ > 0 || options_.announceIdle))
    printf("skipped %d (of a type the device does not sync)\n", skippedTypes_);
  if (actions_ > 0 || options_.announceIdle) printf("done %d\n", actions_);
  fflush(stdout);
  return true;
}

}  // namespace

bool SyncSession(const std::string& desktop, const SyncOptions& options, bool* failed) {
  *failed = false;
  Session session(options, failed);
  return session.Run(desktop);
}

int Sync(const std::string& desktop, const SyncOptions& options) {
  bool failed = false;
  if (!SyncSession(desktop, options, &failed)) return 1;
  return failed ? 1 : 0;
}

}  // namespace replhost
