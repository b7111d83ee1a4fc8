// The message store's records as pim.db keeps them: stores, their standard folders, messages with
// their properties and recipients. The store's objects (store.cpp, folder.cpp, message.cpp) work
// through these calls; the device tool lists messages with them. Runtime-only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cemapi.h"

namespace cemapi {

// The standard folders every store has, in the order they are made and listed.
enum FolderKind { kInbox = 1, kOutbox = 2, kSentItems = 3, kDeletedItems = 4, kDrafts = 5 };

struct StoreRecord {
  int64_t id = 0;
  std::u16string name;
};
struct FolderRecord {
  int64_t id = 0;
  int64_t store = 0;
  int kind = 0;
  std::u16string name;
};

// One stored property value. Integers (PT_I2, PT_LONG, PT_BOOLEAN, PT_ERROR, PT_I8, PT_CURRENCY and
// PT_SYSTIME as its 64-bit count) in i; PT_R4, PT_DOUBLE and PT_APPTIME in r; texts (PT_UNICODE as
// 16-bit units, PT_STRING8 as bytes, without terminator) and PT_BINARY / PT_CLSID in bytes.
struct Prop {
  ULONG tag = 0;
  int64_t i = 0;
  double r = 0;
  std::vector<BYTE> bytes;
};
struct Recipient {
  ULONG rowId = 0;
  std::vector<Prop> props;
};
struct MessageRecord {
  int64_t id = 0;
  int64_t folder = 0;
  bool submitted = false;
  std::vector<Prop> props;
  std::vector<Recipient> recipients;
};

// Makes the device's stores with their folders when the database has none yet. False when the
// database cannot be written.
bool EnsureStores();
bool ListStores(std::vector<StoreRecord>* stores);
bool ListFolders(int64_t store, std::vector<FolderRecord>* folders);
bool ListMessages(int64_t folder, std::vector<int64_t>* messages);
// S_OK, S_FALSE when there is no such record, E_FAIL when the database cannot be read.
HRESULT LoadStore(int64_t id, StoreRecord* store);
HRESULT LoadFolder(int64_t id, FolderRecord* folder);
HRESULT LoadMessage(int64_t id, MessageRecord* message);
int64_t FolderOfKind(int64_t store, int kind);  // 0 when missing

HRESULT CreateMessage(int64_t folder, int64_t* id);
// Props replace the stored ones with the same property id.
HRESULT SetMessageProps(int64_t id, const std::vector<Prop>& props);
HRESULT DeleteMessageProps(int64_t id, const std::vector<ULONG>& tags);
// ModifyRecipients with the platform's flags: 0 replaces all, MODRECIP_ADD appends (new row ids),
// MODRECIP_MODIFY replaces and MODRECIP_REMOVE removes the rows named by their row ids.
HRESULT ModifyRecipients(int64_t id, ULONG flags, const std::vector<Recipient>& rows);
HRESULT MarkSubmitted(int64_t id);
// Moves or copies a message of folder `from` to folder `to`; S_FALSE when the message is not in
// `from`. A copy gets a new id (in *newId when given).
HRESULT MoveMessage(int64_t id, int64_t from, int64_t to);
HRESULT CopyMessage(int64_t id, int64_t from, int64_t to, int64_t* newId);
HRESULT DeleteMessage(int64_t id, int64_t from);

// Entry identifiers: 16 bytes (4 flag bytes, the kind, the record id), so that any identifier the
// store gave out is recognised and any other is refused.
enum EntryKind { kEntryStore = 1, kEntryFolder = 2, kEntryMessage = 3 };
std::vector<BYTE> MakeEntryId(EntryKind kind, int64_t id);
bool ParseEntryId(ULONG cb, const BYTE* lpb, EntryKind* kind, int64_t* id);

// Text of a PT_UNICODE value, without the terminating units a stream may have written.
std::u16string PropText(const Prop& p);
const Prop* FindProp(const std::vector<Prop>& props, ULONG tag);  // by property id

}  // namespace cemapi
