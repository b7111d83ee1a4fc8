// Message store records in pim.db.
//
//   Schema         stores, folders, messages, their properties and recipients
//   Stores         first-use creation, listing, loading
//   Messages       create, properties, recipients, submit, move, copy, delete
//   Identifiers    entry identifiers and property helpers
#include "msgstore.h"

#include <cstring>

#include "pimdb.h"

namespace cemapi {
namespace {

// ---- Schema ----

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS msg_stores(id INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS msg_folders(id INTEGER PRIMARY KEY AUTOINCREMENT, store INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, name BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS msg_messages(id INTEGER PRIMARY KEY AUTOINCREMENT, folder INTEGER NOT NULL,"
    " submitted INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS msg_props(msg INTEGER NOT NULL, pid INTEGER NOT NULL, tag INTEGER NOT NULL,"
    " value, PRIMARY KEY(msg, pid)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS msg_recipients(msg INTEGER NOT NULL, row INTEGER NOT NULL, pid INTEGER NOT NULL,"
    " tag INTEGER NOT NULL, value, PRIMARY KEY(msg, row, pid)) WITHOUT ROWID;";

// The initializer runs during static initialization and hands over the schema there; the bool
// exists only to give that call a place to run.
[[maybe_unused]] const bool g_schema = (pimdb::AddSchema(kSchema), true);

// Stores are listed in the order they were made: the text-message store comes first, so a search
// for a store by name has to look past it.
const char16_t* const kStoreNames[] = {u"SMS", u"ActiveSync"};
// The order is tied to the folder kinds: EnsureStores names a folder of a given kind with entry
// kind - 1.
const char16_t* const kFolderNames[] = {u"Inbox", u"Outbox", u"Sent Items", u"Deleted Items", u"Drafts"};

// Types whose value lives in Prop::i. BindValue and ReadValue both choose the member through this
// test and IsRealType, so a value comes back into the member it was written from.
bool IsIntType(ULONG type) {
  switch (type) {
    case PT_I2: case PT_LONG: case PT_BOOLEAN: case PT_ERROR: case PT_I8: case PT_CURRENCY: case PT_SYSTIME:
      return true;
  }
  return false;
}
bool IsRealType(ULONG type) { return type == PT_R4 || type == PT_DOUBLE || type == PT_APPTIME; }

// Types that are neither integer nor real, text and binary among them, are stored as raw bytes.
void BindValue(pimdb::Stmt& s, int i, const Prop& p) {
  ULONG type = PROP_TYPE(p.tag);
  if (IsIntType(type))
    s.Int(i, p.i);
  else if (IsRealType(type))
    s.Real(i, p.r);
  else
    s.Blob(i, p.bytes.data(), p.bytes.size());
}
Prop ReadValue(const pimdb::Stmt& s, int tagCol, int valueCol) {
  Prop p;
  // The tag has to be read first, because its type decides which member receives the value column.
  p.tag = static_cast<ULONG>(s.ColInt(tagCol));
  ULONG type = PROP_TYPE(p.tag);
  if (IsIntType(type))
    p.i = s.ColInt(valueCol);
  else if (IsRealType(type))
    p.r = s.ColReal(valueCol);
  else
    p.bytes = s.ColBlob(valueCol);
  return p;
}

// A recipient has no record of its own: it exists as one table row per property, all sharing the
// same row number. The caller supplies that number and clears old properties first if they must
// not survive.
bool InsertRecipient(sqlite3* db, int64_t msg, ULONG row, const std::vector<Prop>& props) {
  for (const Prop& p : props) {
    if (PROP_ID(p.tag) == PROP_ID(PR_ROWID)) continue;  // the row id is the row's, not a value
    // The key is message, row and property id, so if one recipient gives the same id twice, the
    // later value stays.
    pimdb::Stmt s(db, "INSERT OR REPLACE INTO msg_recipients(msg, row, pid, tag, value) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.Int(1, msg).Int(2, row).Int(3, PROP_ID(p.tag)).Int(4, p.tag);
    BindValue(s, 5, p);
    if (!s.Exec()) return false;
  }
  return true;
}

bool RemoveRecipient(sqlite3* db, int64_t msg, ULONG row) {
  pimdb::Stmt s(db, "DELETE FROM msg_recipients WHERE msg = ?1 AND row = ?2");
  return s.Int(1, msg).Int(2, row).Exec();
}

// Whether the message is there and whether the query worked are separate answers: a query that
// finds nothing sets found to false and still returns true.
bool MessageIn(sqlite3* db, int64_t id, int64_t folder, bool* found) {
  pimdb::Stmt s(db, "SELECT 1 FROM msg_messages WHERE id = ?1 AND folder = ?2");
  s.Int(1, id).Int(2, folder);
  int rc = s.Step();
  *found = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Runs op in one write when message `id` lies in folder `from`; S_FALSE (nothing done) when not.
template <typename Op>
HRESULT WithMessageIn(int64_t id, int64_t from, Op op) {
  // Three outcomes leave here: S_OK when op succeeded, S_FALSE when the message was not in the
  // folder, and the disk error when a statement failed.
  HRESULT hr = S_OK;
  bool ok = pimdb::Run(true, [&](sqlite3* db) {
    bool found = false;
    if (!MessageIn(db, id, from, &found)) return false;
    if (!found) {
      hr = S_FALSE;
      // Not finding the message is a finished run, not a failure; returning false here would turn
      // S_FALSE into the disk error.
      return true;
    }
    return op(db);
  });
  return ok ? hr : MAPI_E_NOT_ENOUGH_DISK;
}

bool Exists(sqlite3* db, int64_t id) {
  pimdb::Stmt s(db, "SELECT 1 FROM msg_messages WHERE id = ?1");
  return s.Int(1, id).Step() == SQLITE_ROW;
}

}  // namespace

// ---- Stores ----

bool EnsureStores() {
  return pimdb::Run(true, [](sqlite3* db) {
    pimdb::Stmt count(db, "SELECT COUNT(*) FROM msg_stores");
    if (count.Step() != SQLITE_ROW) return false;
    // Any existing store means the set was made before, so repeated calls add nothing.
    if (count.ColInt(0) > 0) return true;
    for (const char16_t* storeName : kStoreNames) {
      pimdb::Stmt s(db, "INSERT INTO msg_stores(name) VALUES(?1)");
      if (!s.Text16(1, storeName).Exec()) return false;
      // The id must be taken before the folders are inserted, because each insert changes what
      // sqlite3_last_insert_rowid returns.
      int64_t store = sqlite3_last_insert_rowid(db);
      for (int kind = kInbox; kind <= kDrafts; ++kind) {
        pimdb::Stmt f(db, "INSERT INTO msg_folders(store, kind, name) VALUES(?1, ?2, ?3)");
        if (!f.Int(1, store).Int(2, kind).Text16(3, kFolderNames[kind - 1]).Exec()) return false;
      }
    }
    return true;
  });
}

bool ListStores(std::vector<StoreRecord>* stores) {
  stores->clear();
  return pimdb::Run(false, [&](sqlite3* db) {
    // Ids grow with each insert, so ordering by id gives the order of creation.
    pimdb::Stmt s(db, "SELECT id, name FROM msg_stores ORDER BY id");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) stores->push_back({s.ColInt(0), s.ColText16(1)});
    // The loop also ends on an error, and only SQLITE_DONE proves the list is complete. After a
    // false return the vector may hold the rows read so far.
    return rc == SQLITE_DONE;
  });
}

// A store id that does not exist gives an empty list and true, the same as a store without
// folders.
bool ListFolders(int64_t store, std::vector<FolderRecord>* folders) {
  folders->clear();
  return pimdb::Run(false, [&](sqlite3* db) {
    pimdb::Stmt s(db, "SELECT id, store, kind, name FROM msg_folders WHERE store = ?1 ORDER BY id");
    s.Int(1, store);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
      folders->push_back({s.ColInt(0), s.ColInt(1), static_cast<int>(s.ColInt(2)), s.ColText16(3)});
    return rc == SQLITE_DONE;
  });
}

// Only ids are listed; the caller loads each message with LoadMessage and must allow for one
// deleted in between.
bool ListMessages(int64_t folder, std::vector<int64_t>* messages) {
  messages->clear();
  return pimdb::Run(false, [&](sqlite3* db) {
    pimdb::Stmt s(db, "SELECT id FROM msg_messages WHERE folder = ?1 ORDER BY id");
    s.Int(1, folder);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) messages->push_back(s.ColInt(0));
    return rc == SQLITE_DONE;
  });
}

HRESULT LoadStore(int64_t id, StoreRecord* store) {
  // The result starts as S_FALSE and changes only when a row is read, so callers can tell a
  // missing store from E_FAIL, a failed query. The output is written only on S_OK. LoadFolder and
  // LoadMessage follow the same rule.
  HRESULT hr = S_FALSE;
  bool ok = pimdb::Run(false, [&](sqlite3* db) {
    pimdb::Stmt s(db, "SELECT id, name FROM msg_stores WHERE id = ?1");
    int rc = s.Int(1, id).Step();
    if (rc == SQLITE_ROW) {
      *store = {s.ColInt(0), s.ColText16(1)};
      hr = S_OK;
    }
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  });
  return ok ? hr : E_FAIL;
}

HRESULT LoadFolder(int64_t id, FolderRecord* folder) {
  HRESULT hr = S_FALSE;
  bool ok = pimdb::Run(false, [&](sqlite3* db) {
    pimdb::Stmt s(db, "SELECT id, store, kind, name FROM msg_folders WHERE id = ?1");
    int rc = s.Int(1, id).Step();
    if (rc == SQLITE_ROW) {
      *folder = {s.ColInt(0), s.ColInt(1), static_cast<int>(s.ColInt(2)), s.ColText16(3)};
      hr = S_OK;
    }
    // No row is a valid answer here, so it counts as success and leaves hr at S_FALSE.
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  });
  return ok ? hr : E_FAIL;
}

// Returns 0 when there is no such folder or the query fails. Automatically assigned ids start at
// 1, so 0 cannot be mistaken for a folder. If several folders share the kind, the oldest is taken.
int64_t FolderOfKind(int64_t store, int kind) {
  int64_t id = 0;
  pimdb::Run(false, [&](sqlite3* db) {
    pimdb::Stmt s(db, "SELECT id FROM msg_folders WHERE store = ?1 AND kind = ?2 ORDER BY id LIMIT 1");
    if (s.Int(1, store).Int(2, kind).Step() == SQLITE_ROW) id = s.ColInt(0);
    return true;
  });
  return id;
}

// ---- Messages ----

HRESULT LoadMessage(int64_t id, MessageRecord* message) {
  HRESULT hr = S_FALSE;
  bool ok = pimdb::Run(false, [&](sqlite3* db) {
    // The record is built in a local and moved out at the end, so an error halfway through the
    // properties or recipients leaves the caller's record untouched.
    MessageRecord m;
    pimdb::Stmt s(db, "SELECT id, folder, submitted FROM msg_messages WHERE id = ?1");
    int rc = s.Int(1, id).Step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) return false;
    m.id = s.ColInt(0);
    m.folder = s.ColInt(1);
    m.submitted = s.ColInt(2) != 0;
    pimdb::Stmt p(db, "SELECT tag, value FROM msg_props WHERE msg = ?1 ORDER BY pid");
    p.Int(1, id);
    while ((rc = p.Step()) == SQLITE_ROW) m.props.push_back(ReadValue(p, 0, 1));
    if (rc != SQLITE_DONE) return false;
    pimdb::Stmt r(db, "SELECT row, tag, value FROM msg_recipients WHERE msg = ?1 ORDER BY row, pid");
    r.Int(1, id);
    while ((rc = r.Step()) == SQLITE_ROW) {
      ULONG row = static_cast<ULONG>(r.ColInt(0));
      // The query sorts by row, so the properties of one recipient arrive together and a change of
      // row number starts the next. Rows 0, 0, 2 give two recipients, with ids 0 and 2; the sort
      // must stay for this to hold.
      if (m.recipients.empty() || m.recipients.back().rowId != row) m.recipients.push_back({row, {}});
      m.recipients.back().props.push_back(ReadValue(r, 1, 2));
    }
    if (rc != SQLITE_DONE) return false;
    *message = std::move(m);
    hr = S_OK;
    return true;
  });
  return ok ? hr : E_FAIL;
}

HRESULT CreateMessage(int64_t folder, int64_t* id) {
  bool ok = pimdb::Run(true, [&](sqlite3* db) {
    // A new message has no properties or recipients, and the submitted column takes its default of
    // 0.
    pimdb::Stmt s(db, "INSERT INTO msg_messages(folder) VALUES(?1)");
    if (!s.Int(1, folder).Exec()) return false;
    *id = sqlite3_last_insert_rowid(db);
    return true;
  });
  return ok ? S_OK : MAPI_E_NOT_ENOUGH_DISK;
}

HRESULT SetMessageProps(int64_t id, const std::vector<Prop>& props) {
  // The disk error is the default, so a failing statement just returns false; only the missing
  // message puts its own code here first.
  HRESULT hr = MAPI_E_NOT_ENOUGH_DISK;
  bool ok = pimdb::Run(true, [&](sqlite3* db) {
    // The property table does not refer to the message table, so without this check values could
    // be stored for a message that is gone.
    if (!Exists(db, id)) {
      hr = MAPI_E_OBJECT_DELETED;
      return false;
    }
    for (const Prop& p : props) {
      // The key holds the property id without its type, so a new value also replaces one stored
      // under the same id with another type, tag included.
      pimdb::Stmt s(db, "INSERT OR REPLACE INTO msg_props(msg, pid, tag, value) VALUES(?1, ?2, ?3, ?4)");
      s.Int(1, id).Int(2, PROP_ID(p.tag)).Int(3, p.tag);
      BindValue(s, 4, p);
      if (!s.Exec()) return false;
    }
    return true;
  });
  return ok ? S_OK : hr;
}

HRESULT DeleteMessageProps(int64_t id, const std::vector<ULONG>& tags) {
  bool ok = pimdb::Run(true, [&](sqlite3* db) {
    for (ULONG tag : tags) {
      // Deletion goes by id too, so the type in the caller's tag does not matter.
      pimdb::Stmt s(db, "DELETE FROM msg_props WHERE msg = ?1 AND pid = ?2");
      if (!s.Int(1, id).Int(2, PROP_ID(tag)).Exec()) return false;
    }
    return true;
  });
  return ok ? S_OK : MAPI_E_NOT_ENOUGH_DISK;
}

HRESULT ModifyRecipients(int64_t id, ULONG flags, const std::vector<Recipient>& rows) {
  HRESULT hr = MAPI_E_NOT_ENOUGH_DISK;
  bool ok = pimdb::Run(true, [&](sqlite3* db) {
    if (!Exists(db, id)) {
      hr = MAPI_E_OBJECT_DELETED;
      return false;
    }
    // Modifying replaces a recipient whole: its old properties are removed first, so one the
    // caller leaves out is gone afterwards. If both flags are set, the rows are modified, not just
    // removed.
    if (flags & (MODRECIP_MODIFY | MODRECIP_REMOVE)) {
      for (const Recipient& r : rows) {
        if (!RemoveRecipient(db, id, r.rowId)) return false;
        if ((flags & MODRECIP_MODIFY) && !InsertRecipient(db, id, r.rowId, r.props)) return false;
      }
      return true;
    }
    ULONG next = 0;
    if (flags & MODRECIP_ADD) {
      // Added recipients are numbered after the highest row in use: rows 0 and 3 give 4, and an
      // empty list gives -1 + 1 = 0. Gaps left by removed rows below the highest are not filled.
      pimdb::Stmt s(db, "SELECT COALESCE(MAX(row), -1) + 1 FROM msg_recipients WHERE msg = ?1");
      if (s.Int(1, id).Step() != SQLITE_ROW) return false;
      next = static_cast<ULONG>(s.ColInt(0));
    } else {
      // Without flags the old list is cleared and numbering starts again at 0.
      pimdb::Stmt s(db, "DELETE FROM msg_recipients WHERE msg = ?1");
      if (!s.Int(1, id).Exec()) return false;
    }
    for (const Recipient& r : rows)
      if (!InsertRecipient(db, id, next++, r.props)) return false;
    return true;
  });
  return ok ? S_OK : hr;
}

HRESULT MarkSubmitted(int64_t id) {
  HRESULT hr = MAPI_E_NOT_ENOUGH_DISK;
  bool ok = pimdb::Run(true, [&](sqlite3* db) {
    pimdb::Stmt s(db, "UPDATE msg_messages SET submitted = 1 WHERE id = ?1");
    if (!s.Int(1, id).Exec()) return false;
    // An UPDATE that matches no row still succeeds, so the change count is what reveals a deleted
    // message.
    if (sqlite3_changes(db) == 0) {
      hr = MAPI_E_OBJECT_DELETED;
      return false;
    }
    return true;
  });
  return ok ? S_OK : hr;
}

HRESULT MoveMessage(int64_t id, int64_t from, int64_t to) {
  return WithMessageIn(id, from, [&](sqlite3* db) {
    // Only the folder changes. The message keeps its id, so entry identifiers made for it stay
    // valid after the move.
    pimdb::Stmt s(db, "UPDATE msg_messages SET folder = ?2 WHERE id = ?1");
    return s.Int(1, id).Int(2, to).Exec();
  });
}

HRESULT CopyMessage(int64_t id, int64_t from, int64_t to, int64_t* newId) {
  return WithMessageIn(id, from, [&](sqlite3* db) {
    // The copy gets a new id but keeps the submitted mark. In all three statements ?1 is the
    // original; ?2 is the target folder here and the new message's id in the two below.
    pimdb::Stmt m(db, "INSERT INTO msg_messages(folder, submitted) SELECT ?2, submitted FROM msg_messages WHERE id = ?1");
    if (!m.Int(1, id).Int(2, to).Exec()) return false;
    int64_t copy = sqlite3_last_insert_rowid(db);
    pimdb::Stmt p(db, "INSERT INTO msg_props(msg, pid, tag, value) SELECT ?2, pid, tag, value FROM msg_props WHERE msg = ?1");
    if (!p.Int(1, id).Int(2, copy).Exec()) return false;
    pimdb::Stmt r(db,
                  "INSERT INTO msg_recipients(msg, row, pid, tag, value)"
                  " SELECT ?2, row, pid, tag, value FROM msg_recipients WHERE msg = ?1");
    if (!r.Int(1, id).Int(2, copy).Exec()) return false;
    if (newId) *newId = copy;
    return true;
  });
}

HRESULT DeleteMessage(int64_t id, int64_t from) {
  return WithMessageIn(id, from, [&](sqlite3* db) {
    pimdb::Stmt m(db, "DELETE FROM msg_messages WHERE id = ?1");
    pimdb::Stmt p(db, "DELETE FROM msg_props WHERE msg = ?1");
    pimdb::Stmt r(db, "DELETE FROM msg_recipients WHERE msg = ?1");
    // The schema has no cascading deletes, so the properties and recipients must be removed
    // explicitly. The first failure stops the chain and fails the whole call.
    return m.Int(1, id).Exec() && p.Int(1, id).Exec() && r.Int(1, id).Exec();
  });
}

// ---- Identifiers ----

std::vector<BYTE> MakeEntryId(EntryKind kind, int64_t id) {
  // The 16 bytes are four zero bytes, the kind in four and the id in eight, both lowest byte first
  // whatever the machine's own order. Id 258 puts 2 in byte 8 and 1 in byte 9. ParseEntryId must
  // change together with this layout.
  std::vector<BYTE> out(16, 0);
  uint32_t k = static_cast<uint32_t>(kind);
  uint64_t v = static_cast<uint64_t>(id);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<BYTE>(k >> (8 * i));
  for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<BYTE>(v >> (8 * i));
  return out;
}

bool ParseEntryId(ULONG cb, const BYTE* lpb, EntryKind* kind, int64_t* id) {
  if (cb != 16 || !lpb) return false;
  if (lpb[0] || lpb[1] || lpb[2] || lpb[3]) return false;
  uint32_t k = 0;
  uint64_t v = 0;
  for (int i = 0; i < 4; ++i) k |= static_cast<uint32_t>(lpb[4 + i]) << (8 * i);
  // Each byte is widened before the shift, since the top one moves by 56 bits.
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(lpb[8 + i]) << (8 * i);
  // Zero is refused because no row has that id, and values above INT64_MAX because they would turn
  // negative in the signed id. The outputs are set only after every check has passed.
  if (k < kEntryStore || k > kEntryMessage || v == 0 || v > static_cast<uint64_t>(INT64_MAX)) return false;
  *kind = static_cast<EntryKind>(k);
  *id = static_cast<int64_t>(v);
  return true;
}

std::u16string PropText(const Prop& p) {
  // Two bytes make one character, so an odd last byte is dropped. Terminators stored with the text
  // are cut off below: six bytes holding H, i and a null give "Hi".
  std::u16string t(p.bytes.size() / 2, u'\0');
  if (!t.empty()) memcpy(t.data(), p.bytes.data(), t.size() * 2);
  while (!t.empty() && t.back() == u'\0') t.pop_back();
  return t;
}

// The match ignores the type, so a caller that depends on it must check the tag of what it gets.
// The pointer leads into the given vector and is good only while that vector is unchanged.
const Prop* FindProp(const std::vector<Prop>& props, ULONG tag) {
  for (const Prop& p : props)
    if (PROP_ID(p.tag) == PROP_ID(tag)) return &p;
  return nullptr;
}

}  // namespace cemapi
