// The desktop folder: which of its files take part, and every change replhost makes in it. All
// access goes through descriptors opened one folder at a time without following symbolic links, so
// nothing a session writes or removes can land outside the folder.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace replhost {

struct DesktopFile {
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t hash = 0;
  uint64_t inode = 0;
  bool readable = true;  // false: listed but could not be read this time
  bool Same(const DesktopFile& o) const { return size == o.size && mtimeNs == o.mtimeNs && inode == o.inode; }
};

// The prefix of replhost's own temporary files. Any found by a scan belong to a session that did
// not finish (only one session uses a folder at a time) and are removed.
inline constexpr const char* kTemporaryPrefix = ".replhost-";

class DesktopFolder {
 public:
  DesktopFolder() = default;
  ~DesktopFolder();
  DesktopFolder(const DesktopFolder&) = delete;
  DesktopFolder& operator=(const DesktopFolder&) = delete;

  // Opens an existing folder.
  bool Open(const std::string& dir, std::string* error);
  const std::string& path() const { return path_; }

  // Every regular file that takes part, by "/"-separated relative name: synced extension, no hidden
  // part, no symbolic link on the way. Problems (unreadable files, names without an exact UTF-16
  // form, notes that are not regular files) are appended to `problems`; such a file is listed with
  // readable = false when it has a usable name, so that it is neither sent nor taken for deleted.
  // Folders that cannot be listed go to `blind` as name prefixes ("Work/", "" for the whole folder):
  // nothing under them is deleted. A file whose size, write time and inode match its entry in
  // `known` takes that entry's hash without being read.
  using KnownFile = std::function<bool(const std::string& name, DesktopFile& out)>;
  void Scan(std::map<std::string, DesktopFile>& files, std::vector<std::string>& problems,
            std::vector<std::string>& blind, const KnownFile* known = nullptr) const;

  // Scan in two steps, so that the listing (a look at every file, the longer part) can run on a
  // thread of its own while the device is asked: List reads names and stamps only and touches
  // nothing of this object but the folder it opened; Complete then takes known hashes or reads the
  // files, and gives what Scan gives, in the same order.
  struct Listing {
    struct Finding {
      enum Kind { Problem, Unusable, File } kind;
      std::string text;   // the problem's words, or the file's name
      DesktopFile stamp;  // a File's size, write time and inode
    };
    std::vector<Finding> findings;  // in the order found
    std::vector<std::string> blind;
  };
  void List(Listing& out) const;
  void Complete(const Listing& listing, std::map<std::string, DesktopFile>& files, std::vector<std::string>& problems,
                std::vector<std::string>& blind, const KnownFile* known) const;

  bool Read(const std::string& name, std::string& bytes, DesktopFile* info, std::string* error) const;
  // Writes through a hidden temporary file and a rename, creating missing folders; `info` describes
  // the file as written. With `replaces`, an existing file is replaced only while it is still the one
  // described; without, an existing file is never replaced. *changed tells that the file was not what
  // was expected (nothing was written then).
  bool WriteAtomic(const std::string& name, const std::string& bytes, DesktopFile* info, std::string* error,
                   const DesktopFile* replaces = nullptr, bool* changed = nullptr);
  // Writing many notes durably at the price of a few syncs: each is first written whole under a
  // hidden temporary name beside its place (WriteTemporary), then one SyncWritten makes them all
  // durable, then each is moved into place by Install (with the checks of WriteAtomic), and
  // SyncFolders makes the moves durable with one sync per folder.
  bool WriteTemporary(const std::string& name, const std::string& bytes, std::string& temporary,
                      std::string* error) const;
  bool SyncWritten(const std::vector<std::string>& temporaries, std::string* error) const;
  bool Install(const std::string& temporary, const std::string& name, uint64_t hash, DesktopFile* info,
               std::string* error, const DesktopFile* replaces = nullptr, bool* changed = nullptr);
  void Discard(const std::string& temporary) const;
  void SyncFolders();

  // Removes NAME; with `was`, only while it is still the file described (*changed otherwise).
  bool Remove(const std::string& name, std::string* error, const DesktopFile* was = nullptr,
              bool* changed = nullptr);
  // What WriteAtomic, Install and Remove replaced or removed stays aside under a hidden name until
  // this is called at the end of the session: a file found edited since comes back (under its name
  // when free, else as a conflict copy), named in `restored`; the others are removed.
  void FinishAside(std::vector<std::string>& restored);
  // Renames FROM to TO (never over an existing file) while FROM is still the file `was` describes;
  // *changed otherwise. `was` then describes the file under its new name.
  bool Rename(const std::string& from, const std::string& to, DesktopFile* was, std::string* error, bool* changed);
  // Renames without ever replacing an existing file.
  bool RenameNoReplace(const std::string& from, const std::string& to, std::string* error) const;
  bool Exists(const std::string& name) const;

 private:
  // Descriptor of the folder holding `name` (opened, or with `create` made, part by part) and its
  // last part. -1 with errno set when a part is missing or not a real folder.
  int OpenParent(const std::string& name, bool create, std::string& leaf) const;
  void CloseFolders() const;
  int fd_ = -1;
  // Folders below the desktop folder opened this session, by their name prefix ("a/b"): a session
  // writes every note of a folder through it, and opening it part by part each time cost a system
  // call per part. One renamed or removed meanwhile is written into as it is now, or fails the write.
  mutable std::map<std::string, int> folders_;
  std::string path_;
  struct Aside {
    std::string path;  // the hidden name it waits under
    std::string name;  // the name it had
    DesktopFile was;
  };
  void KeepAside(const std::string& name, const std::string& leaf, const DesktopFile& was);
  std::vector<std::string> moved_;  // folders (as name prefixes) that Install moved notes into
  std::vector<Aside> aside_;
};

}  // namespace replhost
