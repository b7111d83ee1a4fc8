// `replhost sync --desktop DIR`: one two-way session between the device's notes and a desktop folder.
//   session state   the two sides of every note as this session sees them
//   device view     enumeration, status questions, reading changed and unknown notes
//   actions         the transfers and deletions, each followed by its record
//   identification  learning the identifiers of notes the device was just sent
//   session         the order of it all
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "decide.h"
#include "desktop.h"
#include "names.h"
#include "provider.h"
#include "qrt.h"
#include "records.h"
#include "replhost.h"

namespace replhost {
namespace {

// ---- session state ----
struct DeviceNote {
  UINT oid = 0;
  std::string path;  // device path (UTF-8)
  Side side = Side::Unchanged;
  bool haveBytes = false;
  std::string bytes;
};

class Session {
 public:
  Session(bool* failed, bool announceIdle) : failed_(failed), announceIdle_(announceIdle) {}
  bool Run(const std::string& dir);

 private:
  void Problem(const std::string& text) {
    Complain(text);
    *failed_ = true;
  }
  bool LoadRecords();
  void BuildDeviceView(const Provider::Enumeration& e);
  void AddDeviceNote(const std::string& name, DeviceNote note);
  enum class Read { Ok, Failed, Refused };
  Read ReadDeviceNote(UINT oid, const std::string& path, std::string& name, DeviceNote& note);
  Side DesktopSide(const std::string& name) const;
  void Apply(const std::string& name);
  void Line(const char* action, const std::string& name);

  bool ToDesktop(const std::string& name, DeviceNote& note);
  bool ToDevice(const std::string& name, UINT oid);
  bool Conflict(const std::string& name, DeviceNote& note);
  void MarkSent(DeviceNote& note);
  bool Put(const Record& r);
  bool Erase(const std::string& name);
  void Identify();

  bool* failed_;
  bool announceIdle_;
  int actions_ = 0;
  DesktopFolder folder_;
  Records store_;
  Provider provider_;
  std::map<std::string, Record> records_;
  std::map<std::string, DesktopFile> files_;
  std::vector<std::string> blind_;
  std::map<std::string, DeviceNote> device_;
  std::set<UINT> live_;
  bool deviceBlind_ = false;  // a device note could not be read and its name is not known
};

void Session::Line(const char* action, const std::string& name) {
  printf("%s %s\n", action, name.c_str());
  fflush(stdout);
  ++actions_;
}

bool Session::Put(const Record& r) {
  std::string error;
  if (!store_.Put(r, &error)) {
    Problem("cannot write the records file: " + error);
    return false;
  }
  records_[r.name] = r;
  return true;
}

bool Session::Erase(const std::string& name) {
  std::string error;
  if (!store_.Erase(name, &error)) {
    Problem("cannot write the records file: " + error);
    return false;
  }
  records_.erase(name);
  return true;
}

bool Session::LoadRecords() {
  std::string error;
  if (!store_.Open(folder_.path(), &error) || !store_.Load(records_, &error)) {
    Complain("cannot use the records file: " + error);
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
  return true;
}

// ---- device view ----
Session::Read Session::ReadDeviceNote(UINT oid, const std::string& path, std::string& name, DeviceNote& note) {
  std::u16string packetName;
  std::string error;
  note.oid = oid;
  note.path = path;
  HRESULT hr = provider_.ReadNote(oid, packetName, note.bytes, &error);
  if (FAILED(hr)) {
    Problem("cannot read the device note " + (path.empty() ? Hex(static_cast<HRESULT>(oid)) : path) + ": " + error);
    return Read::Failed;
  }
  std::string why;
  if (!DesktopNameFromPacket(packetName, name, &why)) {
    Problem("the device note named \"" + qrt::ToUtf8(packetName) + "\" is refused (" + why + ") and skipped");
    name.clear();
    return Read::Refused;
  }
  note.haveBytes = true;
  return Read::Ok;
}

void Session::AddDeviceNote(const std::string& name, DeviceNote note) {
  auto it = device_.find(name);
  if (it == device_.end()) {
    device_[name] = std::move(note);
    return;
  }
  // Two device notes that travel under one name (a.pwi in My Documents and in Notes, or a.txt beside
  // a.pwi): syncing either would overwrite the other on the desktop, so neither takes part.
  if (it->second.side != Side::Busy)
    Problem("the device notes " + it->second.path + " and " + note.path + " both travel as \"" + name +
            "\"; neither is synced");
  it->second.side = Side::Busy;
}

void Session::BuildDeviceView(const Provider::Enumeration& e) {
  std::map<UINT, const Record*> byOid;
  for (const auto& [name, r] : records_)
    if (r.oid != 0) byOid[r.oid] = &r;
  auto add = [&](UINT id, Side side) {
    if (id == 0) return;  // the provider's marker of a burst of changes
    live_.insert(id);
    const std::string path = qrt::ToUtf8(provider_.PathOf(id));
    auto known = byOid.find(id);
    const Record* r = known == byOid.end() ? nullptr : known->second;
    // An unchanged note the records already name needs no reading: the same identifier for the same
    // path is the same note (identifiers can be issued again after the provider starts its table anew).
    if (side == Side::Unchanged && r && !path.empty() && r->devicePath == path) {
      DeviceNote note;
      note.oid = id;
      note.path = path;
      note.side = Side::Unchanged;
      AddDeviceNote(r->name, std::move(note));
      return;
    }
    DeviceNote note;
    std::string name;
    Read got = ReadDeviceNote(id, path, name, note);
    if (got != Read::Ok) {
      // Its name is unknown: if it is a recorded note, it must not be taken for deleted.
      if (r && r->devicePath == path) {
        note.side = Side::Busy;
        AddDeviceNote(r->name, std::move(note));
      } else if (got == Read::Failed) {
        deviceBlind_ = true;
      }
      return;
    }
    note.side = side;
    AddDeviceNote(name, std::move(note));
  };
  for (UINT id : e.changed) add(id, Side::Changed);
  for (UINT id : e.unchanged) add(id, Side::Unchanged);
}

Side Session::DesktopSide(const std::string& name) const {
  auto f = files_.find(name);
  auto r = records_.find(name);
  if (f == files_.end()) {
    for (const std::string& prefix : blind_)
      if (name.compare(0, prefix.size(), prefix) == 0) return Side::Busy;
    return Side::Absent;
  }
  if (!f->second.readable) return Side::Busy;
  std::string why;
  if (!IsSafeDesktopName(name, &why)) return Side::Busy;
  if (r == records_.end()) return Side::Changed;
  return (r->second.size == f->second.size && r->second.hash == f->second.hash) ? Side::Unchanged : Side::Changed;
}

// ---- actions ----
void Session::MarkSent(DeviceNote& note) {
  if (note.side == Side::Changed && !provider_.ClearChange(note.oid))
    Problem("the device note " + note.path + " is busy; it will be sent again next time");
}

bool Session::ToDesktop(const std::string& name, DeviceNote& note) {
  std::string error;
  if (!note.haveBytes) {
    std::u16string packetName;
    if (FAILED(provider_.ReadNote(note.oid, packetName, note.bytes, &error))) {
      Problem("cannot read the device note " + note.path + ": " + error);
      return false;
    }
    note.haveBytes = true;
  }
  DesktopFile info;
  if (!folder_.WriteAtomic(name, note.bytes, &info, &error)) {
    Problem("cannot write " + name + ": " + error);
    return false;
  }
  MarkSent(note);
  Put(Record{name, note.oid, note.path, info.size, info.mtimeNs, info.hash});
  return true;
}

bool Session::ToDevice(const std::string& name, UINT oid) {
  std::string bytes, error;
  DesktopFile info;
  std::u16string packetName;
  if (!folder_.Read(name, bytes, &info, &error)) {
    Problem("cannot read " + error);
    return false;
  }
  if (!PacketNameFromDesktop(name, packetName)) {
    Problem("the name " + name + " has no device form");
    return false;
  }
  UINT oidNew = 0;
  if (FAILED(provider_.SendNote(oid, packetName, bytes, &oidNew, &error))) {
    Problem("cannot send " + name + " to the device: " + error);
    return false;
  }
  // The device path is learnt with the identifier; a new note's is usually named only by the next
  // enumeration (see Identify).
  // (A note received under a name of another folder may have been moved by the provider: ask.)
  std::string path;
  if (oidNew != 0) path = qrt::ToUtf8(provider_.PathOf(oidNew));
  Put(Record{name, oidNew, path, info.size, info.mtimeNs, info.hash});
  return true;
}

bool Session::Conflict(const std::string& name, DeviceNote& note) {
  std::string copy;
  for (int n = 1; n < 1000 && copy.empty(); ++n) {
    std::string candidate = ConflictName(name, n);
    if (!files_.count(candidate) && !device_.count(candidate) && !records_.count(candidate) &&
        !folder_.Exists(candidate))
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
  bool ok = ToDesktop(name, note);
  ok = ToDevice(copy, 0) && ok;
  return ok;
}

void Session::Apply(const std::string& name) {
  auto dev = device_.find(name);
  auto rec = records_.find(name);
  const bool known = rec != records_.end();
  Side deviceSide;
  if (dev != device_.end())
    deviceSide = dev->second.side;
  else if (known && rec->second.oid == 0)
    deviceSide = Side::Unknown;
  else
    // A device note that could not be read might be this one: a recorded note is then not deleted.
    deviceSide = deviceBlind_ && known ? Side::Busy : Side::Absent;
  const Side desktopSide = DesktopSide(name);
  bool same = false;
  auto file = files_.find(name);
  if (dev != device_.end() && dev->second.haveBytes && file != files_.end())
    same = file->second.size == static_cast<int64_t>(dev->second.bytes.size()) &&
           file->second.hash == ContentHash(dev->second.bytes.data(), dev->second.bytes.size());

  const bool onDevice = deviceSide == Side::Unchanged || deviceSide == Side::Changed;
  switch (Decide(deviceSide, desktopSide, known, same)) {
    case Action::ToDesktop:
      if (ToDesktop(name, dev->second)) Line("to-desktop", name);
      break;
    case Action::ToDevice:
      if (ToDevice(name, onDevice ? dev->second.oid : 0)) Line("to-device", name);
      break;
    case Action::DeleteOnDesktop: {
      std::string error;
      if (!folder_.Remove(name, &error)) {
        Problem("cannot delete " + name + ": " + error);
        break;
      }
      if (Erase(name)) Line("delete-on-desktop", name);
      break;
    }
    case Action::DeleteOnDevice: {
      HRESULT hr = provider_.DeleteNote(dev->second.oid);
      if (FAILED(hr)) {
        Problem("cannot delete " + dev->second.path + " on the device: " + Hex(hr));
        break;
      }
      // The provider answers success whatever its deletion did; a note still there stays recorded.
      const std::u16string path = qrt::FromUtf8(dev->second.path);
      if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        Problem("the device kept " + dev->second.path + "; it will be deleted next time");
        break;
      }
      if (Erase(name)) Line("delete-on-device", name);
      break;
    }
    case Action::Conflict:
      if (Conflict(name, dev->second)) Line("conflict", name);
      break;
    case Action::Reconcile: {
      MarkSent(dev->second);
      const DesktopFile& f = file->second;
      Put(Record{name, dev->second.oid, dev->second.path, f.size, f.mtimeNs, f.hash});
      break;
    }
    case Action::Forget:
      Erase(name);
      break;
    case Action::None:
      // Both sides agree; keep the record in step with identifiers and times that moved.
      if (known && onDevice && desktopSide == Side::Unchanged) {
        const Record& r = rec->second;
        const DesktopFile& f = file->second;
        if (r.oid != dev->second.oid || r.devicePath != dev->second.path || r.mtimeNs != f.mtimeNs)
          Put(Record{name, dev->second.oid, dev->second.path, f.size, f.mtimeNs, f.hash});
      }
      break;
  }
}

// ---- identification ----
// The provider names the identifier of a stored note only when the object store has one; on other
// volumes the note is known to the host by its identifier from the next enumeration, where it shows
// as unchanged. Reading it gives its name, which matches the record that waits for it.
void Session::Identify() {
  bool waiting = false;
  for (const auto& [name, r] : records_) waiting = waiting || r.oid == 0;
  if (!waiting) return;
  Provider::Enumeration e;
  std::string error;
  if (!provider_.Enumerate(e, &error)) return;
  std::set<UINT> bound;
  for (const auto& [name, r] : records_)
    if (r.oid != 0) bound.insert(r.oid);
  for (UINT id : e.unchanged) {
    if (id == 0 || bound.count(id)) continue;
    std::u16string packetName;
    std::string bytes, name, why;
    if (FAILED(provider_.ReadNote(id, packetName, bytes, &error))) continue;
    if (!DesktopNameFromPacket(packetName, name, &why)) continue;
    auto r = records_.find(name);
    if (r == records_.end() || r->second.oid != 0) continue;
    Record updated = r->second;
    updated.oid = id;
    updated.devicePath = qrt::ToUtf8(provider_.PathOf(id));
    Put(updated);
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
    ~Unlock() { close(fd); }
  } unlock{lock};

  if (!LoadRecords()) return false;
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
  std::vector<std::string> problems;
  files_.clear();
  folder_.Scan(files_, problems, blind_);
  for (const std::string& p : problems) Problem(p);
  for (const auto& [name, file] : files_) {
    std::string why;
    if (!IsSafeDesktopName(name, &why)) Problem("the desktop file " + name + " is left out (" + why + ")");
  }

  std::set<std::string> names;
  for (const auto& [name, note] : device_) names.insert(name);
  for (const auto& [name, file] : files_) names.insert(name);
  for (const auto& [name, record] : records_) names.insert(name);
  for (const std::string& name : names) Apply(name);
  Identify();

  provider_.ReportStatus(RSC_END_SYNC);
  provider_.End();
  if (actions_ > 0 || announceIdle_) printf("done %d\n", actions_);
  fflush(stdout);
  return true;
}

}  // namespace

bool SyncSession(const std::string& desktop, bool* failed, bool announceIdle) {
  *failed = false;
  Session session(failed, announceIdle);
  return session.Run(desktop);
}

int Sync(const std::string& desktop) {
  bool failed = false;
  if (!SyncSession(desktop, &failed, true)) return 1;
  return failed ? 1 : 0;
}

}  // namespace replhost
