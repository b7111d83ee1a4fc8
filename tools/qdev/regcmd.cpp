// `qdev reg query|set|delete|export|import`, through the Reg* calls only (an import in one of the
// runtime's registry batches).
//
//   Helpers   open keys, error texts, reading values
//   Commands  query, set, delete, export, import
//   Dispatch  RegCommand
#include "regcmd.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qrt.h"
#include "regtext.h"

namespace qdev {
namespace {

// ---- Helpers ----

struct Key {
  // Owned by this object and null when nothing is open. The registry calls write straight into it
  // through &h, so it has to be null at that point; a handle still held would be overwritten and
  // leak.
  HKEY h = nullptr;
  Key() = default;
  // Two copies would hold the same handle and close it twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { Close(); }
  void Close() {
    if (h) RegCloseKey(h);
    // Makes a second Close, or the destructor after a Close, do nothing, and leaves the object
    // ready to take another handle.
    h = nullptr;
  }
};

// Codes without a text of their own still show their number, so 5000 would read "error 5000".
std::string Reason(LONG err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_PARAMETER: return "not a valid key path or name";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERROR_BADDB: return "the registry database cannot be used";
    case ERROR_KEY_DELETED: return "the key was deleted meanwhile";
  }
  return "error " + std::to_string(err);
}

// Messages and export sections both use this form. ParseKeyPath stores the long root name
// whichever one was typed, so hkcu\Software comes out as HKEY_CURRENT_USER\Software.
std::string FullName(const KeyPath& k) {
  return qrt::ToUtf8(k.sub.empty() ? k.rootName : k.rootName + u"\\" + k.sub);
}

int Fail(const std::string& what) {
  fprintf(stderr, "qdev: %s\n", what.c_str());
  return 1;
}

int UsageError(const std::string& what) {
  fprintf(stderr, "qdev: %s (see qdev --help)\n", what.c_str());
  return 2;
}

// An empty subkey is passed as null, which opens the root itself. On success the handle belongs to
// `out`, whose destructor closes it.
LONG OpenKey(const KeyPath& k, REGSAM sam, Key* out) {
  return RegOpenKeyExW(k.root, k.sub.empty() ? nullptr : k.sub.c_str(), 0, sam, &out->h);
}

// Asks for the size first, with a null buffer, and then for the data. If a value of 8 bytes has
// grown to 20 in between, the second call answers ERROR_MORE_DATA with 20 in `got`, and the loop
// goes round with a buffer of that size.
LONG QueryValue(HKEY h, const std::u16string& name, DWORD* type, std::vector<BYTE>* data) {
  DWORD size = 0;
  LONG err = RegQueryValueExW(h, name.c_str(), nullptr, type, nullptr, &size);
  while (err == ERROR_SUCCESS && size > 0) {
    // The value may change between the two calls; a larger one asks again.
    data->resize(size);
    DWORD got = size;
    err = RegQueryValueExW(h, name.c_str(), nullptr, type, data->data(), &got);
    if (err == ERROR_MORE_DATA) {
      size = got;
      err = ERROR_SUCCESS;
      continue;
    }
    // The value may also have shrunk since its size was asked, so the buffer is cut to what was
    // really delivered.
    if (err == ERROR_SUCCESS) data->resize(got);
    return err;
  }
  // Reached when the value is empty or the first call failed. Clearing keeps bytes from an earlier
  // use of the vector out of the result.
  data->clear();
  return err;
}

// The index-th value; ERROR_NO_MORE_ITEMS past the last.
LONG EnumValue(HKEY h, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data) {
  std::vector<WCHAR> buf(16384);
  data->resize(256);
  for (;;) {
    // Both counts go in as capacities and come back as lengths, so they are set afresh on each
    // pass.
    DWORD cch = static_cast<DWORD>(buf.size());
    DWORD size = static_cast<DWORD>(data->size());
    LONG err = RegEnumValueW(h, index, buf.data(), &cch, nullptr, type, data->data(), &size);
    // Growing helps just when the data needs more room than it has. If the call reports
    // ERROR_MORE_DATA while the data would fit, a retry with the same buffers would repeat
    // forever, so that case falls through and is returned as an error.
    if (err == ERROR_MORE_DATA && size > data->size()) {
      data->resize(size);
      continue;
    }
    if (err != ERROR_SUCCESS) return err;
    // The length leaves out the terminator, and the explicit count keeps older contents of the
    // buffer out of the name.
    name->assign(buf.data(), cch);
    data->resize(size);
    return ERROR_SUCCESS;
  }
}

// Sets `rc` on failure alone, after printing the reason, so that a command can return it directly.
bool ParseKey(const std::string& text, KeyPath* k, int* rc) {
  std::string why;
  if (ParseKeyPath(text, k, &why)) return true;
  *rc = Fail(why);
  return false;
}

// ---- Commands ----

int Query(const std::vector<std::string>& a) {
  if (a.size() < 1 || a.size() > 2) return UsageError("reg query takes KEY [VALUE]");
  KeyPath k;
  int rc = 0;
  if (!ParseKey(a[0], &k, &rc)) return rc;
  Key key;
  LONG err = OpenKey(k, KEY_READ, &key);
  if (err != ERROR_SUCCESS) return Fail("key " + FullName(k) + ": " + Reason(err));
  DWORD type = 0;
  std::vector<BYTE> data;
  if (a.size() == 2) {
    std::u16string name = qrt::FromUtf8(a[1]);
    // An empty name asks for the key's default value, which is why the message below prints
    // (Default) for it.
    err = QueryValue(key.h, name, &type, &data);
    if (err != ERROR_SUCCESS)
      return Fail("value " + (a[1].empty() ? std::string("(Default)") : "\"" + a[1] + "\"") + " of " + FullName(k) +
                  ": " + Reason(err));
    printf("%s %s\n", TypeName(type).c_str(), ShowData(type, data).c_str());
    return 0;
  }
  std::u16string name;
  for (DWORD i = 0;; ++i) {
    err = EnumValue(key.h, i, &name, &type, &data);
    if (err == ERROR_NO_MORE_ITEMS) break;
    if (err != ERROR_SUCCESS) return Fail("values of " + FullName(k) + ": " + Reason(err));
    printf("%s %s %s\n", name.empty() ? "(Default)" : qrt::ToUtf8(name).c_str(), TypeName(type).c_str(),
           ShowData(type, data).c_str());
  }
  return 0;
}

int Set(const std::vector<std::string>& a) {
  if (a.size() != 4) return UsageError("reg set takes KEY VALUE TYPE DATA");
  KeyPath k;
  int rc = 0;
  if (!ParseKey(a[0], &k, &rc)) return rc;
  DWORD type = 0;
  std::vector<BYTE> data;
  std::string why;
  // The data is checked before the key is created, so a malformed number or an unknown type does
  // not leave a new empty key behind.
  if (!ParseTypedData(a[2], a[3], &type, &data, &why)) return Fail(why);
  Key key;
  LONG err = RegCreateKeyExW(k.root, k.sub.empty() ? nullptr : k.sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key.h, nullptr);
  if (err != ERROR_SUCCESS) return Fail("key " + FullName(k) + ": " + Reason(err));
  std::u16string name = qrt::FromUtf8(a[1]);
  // The size counts bytes and includes the terminator that ParseTypedData has appended to text.
  err = RegSetValueExW(key.h, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
  if (err != ERROR_SUCCESS) return Fail("cannot set \"" + a[1] + "\" in " + FullName(k) + ": " + Reason(err));
  return 0;
}

int Delete(const std::vector<std::string>& a) {
  if (a.size() < 1 || a.size() > 2) return UsageError("reg delete takes KEY [VALUE]");
  KeyPath k;
  int rc = 0;
  if (!ParseKey(a[0], &k, &rc)) return rc;
  if (a.size() == 1) {
    if (k.sub.empty()) return Fail("a root key cannot be deleted");
    // Nothing here walks the subkeys: that everything below the key goes too, as the help text
    // says, rests on this one call.
    LONG err = RegDeleteKeyW(k.root, k.sub.c_str());
    return err == ERROR_SUCCESS ? 0 : Fail("key " + FullName(k) + ": " + Reason(err));
  }
  Key key;
  // Opened and not created, so that deleting a value from a missing key is reported instead of
  // making the key.
  LONG err = OpenKey(k, KEY_SET_VALUE, &key);
  if (err != ERROR_SUCCESS) return Fail("key " + FullName(k) + ": " + Reason(err));
  std::u16string name = qrt::FromUtf8(a[1]);
  err = RegDeleteValueW(key.h, name.c_str());
  if (err != ERROR_SUCCESS)
    return Fail("value " + (a[1].empty() ? std::string("(Default)") : "\"" + a[1] + "\"") + " of " + FullName(k) +
                ": " + Reason(err));
  return 0;
}

// Writes the key, its values and then every key below it, depth first in the registry's order.
LONG ExportTree(HKEY h, const std::u16string& full, std::string* out, std::string* where) {
  *out += ExportSection(full);
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  for (DWORD i = 0;; ++i) {
    LONG err = EnumValue(h, i, &name, &type, &data);
    if (err == ERROR_NO_MORE_ITEMS) break;
    // The comma expression records the key that failed for the caller's message and then returns
    // the error code.
    if (err != ERROR_SUCCESS) return *where = qrt::ToUtf8(full), err;
    *out += ExportValue(name, type, data);
  }
  *out += "\n";
  for (DWORD i = 0;; ++i) {
    WCHAR sub[256];
    // Room for 255 characters and the terminator. The call replaces the count with the name's
    // length, so it is set again for each subkey.
    DWORD cch = 256;
    LONG err = RegEnumKeyExW(h, i, sub, &cch, nullptr, nullptr, nullptr, nullptr);
    if (err == ERROR_NO_MORE_ITEMS) break;
    // Declared inside the loop, so each child is closed before the next is opened and the open
    // handles grow with the depth of the tree, not with its number of keys.
    Key child;
    if (err == ERROR_SUCCESS) err = RegOpenKeyExW(h, sub, 0, KEY_READ, &child.h);
    if (err != ERROR_SUCCESS) return *where = qrt::ToUtf8(full), err;
    // A deeper level has already put the failing key in `where`, so the error is passed up without
    // touching it.
    err = ExportTree(child.h, full + u"\\" + std::u16string(sub, cch), out, where);
    if (err != ERROR_SUCCESS) return err;
  }
  return ERROR_SUCCESS;
}

int Export(const std::vector<std::string>& a) {
  if (a.size() > 1) return UsageError("reg export takes [KEY]");
  std::vector<KeyPath> keys;
  if (a.empty()) {
    for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
      KeyPath k;
      std::string why;
      // The result can be ignored, because these three names are in the table that ParseKeyPath
      // searches.
      ParseKeyPath(root, &k, &why);
      keys.push_back(k);
    }
  } else {
    KeyPath k;
    int rc = 0;
    if (!ParseKey(a[0], &k, &rc)) return rc;
    keys.push_back(k);
  }
  // The whole export is gathered in memory and written at the end, so a key that cannot be read
  // leaves standard output empty instead of holding half an export.
  std::string out = std::string(kExportHeader) + "\n\n";
  for (const KeyPath& k : keys) {
    Key key;
    LONG err = OpenKey(k, KEY_READ, &key);
    if (err != ERROR_SUCCESS) return Fail("key " + FullName(k) + ": " + Reason(err));
    std::string where;
    err = ExportTree(key.h, qrt::FromUtf8(FullName(k)), &out, &where);
    if (err != ERROR_SUCCESS) return Fail("key " + where + ": " + Reason(err));
  }
  // The flush brings out write errors that buffering would hide until after the exit code was
  // chosen, such as a full disk.
  if (fwrite(out.data(), 1, out.size(), stdout) != out.size() || fflush(stdout) != 0)
    return Fail("cannot write the export to standard output");
  return 0;
}

// Applies the entries in order; on failure `why` names the line and what failed.
LONG Apply(const std::vector<ImportEntry>& entries, std::string* why) {
  // The key of the latest section, kept open for the value entries that follow it. ParseExport
  // refuses a value that is not under an open section, so by the time one is applied this holds a
  // handle.
  Key current;
  for (const ImportEntry& e : entries) {
    auto failed = [&](const std::string& what, LONG err) {
      *why = "line " + std::to_string(e.line) + ": " + what + ": " + Reason(err);
      return err;
    };
    const WCHAR* sub = e.key.sub.empty() ? nullptr : e.key.sub.c_str();
    LONG err = ERROR_SUCCESS;
    switch (e.kind) {
      case ImportEntry::Key:
        // The create call writes over the handle, so the previous section's key has to be closed
        // first.
        current.Close();
        err = RegCreateKeyExW(e.key.root, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &current.h, nullptr);
        if (err != ERROR_SUCCESS) return failed("key " + FullName(e.key), err);
        break;
      case ImportEntry::DeleteKey:
        // The key about to go may be the open one or lie above it. No value can follow until
        // another section opens a key, as ParseExport sees to that.
        current.Close();
        err = RegDeleteKeyW(e.key.root, sub);
        // Deleting what is not there leaves the registry as the file wants it.
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return failed("key " + FullName(e.key), err);
        break;
      case ImportEntry::Value:
        err = RegSetValueExW(current.h, e.name.c_str(), 0, e.type, e.data.data(), static_cast<DWORD>(e.data.size()));
        if (err != ERROR_SUCCESS) return failed("value \"" + qrt::ToUtf8(e.name) + "\"", err);
        break;
      case ImportEntry::DeleteValue:
        err = RegDeleteValueW(current.h, e.name.c_str());
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
          return failed("value \"" + qrt::ToUtf8(e.name) + "\"", err);
        break;
    }
  }
  return ERROR_SUCCESS;
}

// Parses the whole file first, so that a malformed line changes nothing; then applies it as one
// batch, so that a line that fails (or a commit that fails) leaves the registry as it was.
int Import(const std::vector<std::string>& a) {
  if (a.size() != 1) return UsageError("reg import takes FILE");
  // Binary mode, because the decoder has to see the file's own bytes: they may be UTF-16, and it
  // looks at the leading mark.
  std::ifstream in(a[0], std::ios::binary);
  if (!in) return Fail(a[0] + ": cannot open the file");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(a[0] + ": cannot read the file");
  std::vector<ImportEntry> entries;
  std::string why;
  if (!ParseExport(bytes, &entries, &why)) return Fail(a[0] + ": " + why);
  // Once this succeeds, each way out has to end the batch: with false to drop the changes after a
  // failed entry, with true to commit them.
  LONG err = qrt::BeginRegistryBatch();
  if (err != ERROR_SUCCESS) return Fail(a[0] + ": the registry cannot take the import: " + Reason(err));
  err = Apply(entries, &why);
  if (err != ERROR_SUCCESS) {
    qrt::EndRegistryBatch(false);
    return Fail(a[0] + ": " + why + "; nothing was imported");
  }
  err = qrt::EndRegistryBatch(true);
  if (err != ERROR_SUCCESS)
    return Fail(a[0] + ": the import could not be committed: " + Reason(err) + "; nothing was imported");
  return 0;
}

}  // namespace

// ---- Dispatch ----

int RegCommand(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("reg needs query, set, delete, export or import");
  // The command's name is left out, so each command finds its first operand at index 0.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  const std::string& cmd = args[0];
  if (cmd == "query") return Query(rest);
  if (cmd == "set") return Set(rest);
  if (cmd == "delete") return Delete(rest);
  if (cmd == "export") return Export(rest);
  if (cmd == "import") return Import(rest);
  return UsageError("unknown reg command \"" + cmd + "\"");
}

}  // namespace qdev
