// A message: properties, recipients, submission, and properties opened as streams.
//
//   Message     GetProps, SetProps, DeleteProps, recipients, SubmitMessage, SetReadFlag
//   Streams     OpenProperty and the property stream
#include <algorithm>
#include <cstring>
#include <new>

#include "objects.h"
#include "props.h"

namespace cemapi {
namespace {

#define CLEAR_READ_FLAG ((ULONG)0x00000004)

// What every message computes and no caller can set.
bool IsComputed(ULONG tag) {
  // Comparing ids leaves the type half of the tag out, so a computed property is recognised
  // whatever type the caller puts in its tag.
  ULONG id = PROP_ID(tag);
  return id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_PARENT_ENTRYID) || id == PROP_ID(PR_STORE_ENTRYID) ||
         id == PROP_ID(PR_OBJECT_TYPE) || id == PROP_ID(PR_RECORD_KEY);
}

// Problems go to the caller in one buffer, or null when there were none.
HRESULT GiveProblems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* out) {
  // A caller that passes no place for problems still gets S_OK, so refused values go unreported to
  // it.
  if (!out) return S_OK;
  *out = nullptr;
  if (problems.empty()) return S_OK;
  void* buf = nullptr;
  // The array struct is a count followed by its entries, so the size is the offset of the first
  // entry plus one entry per problem. With four-byte fields, two problems take 4 + 2 * 12 = 28
  // bytes. The caller releases the buffer with MAPIFreeBuffer.
  size_t size = offsetof(SPropProblemArray, aProblem) + problems.size() * sizeof(SPropProblem);
  if (MAPIAllocateBuffer(static_cast<ULONG>(size), &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
  LPSPropProblemArray array = static_cast<LPSPropProblemArray>(buf);
  array->cProblem = static_cast<ULONG>(problems.size());
  SPropProblem* slots = array->aProblem;
  for (size_t i = 0; i < problems.size(); ++i) slots[i] = problems[i];
  *out = array;
  return S_OK;
}

// Values of these three types are held in Prop::bytes, which is what a stream reads and writes;
// numbers live in other members and cannot be streamed.
bool Streamable(ULONG tag) {
  ULONG type = PROP_TYPE(tag);
  return type == PT_UNICODE || type == PT_STRING8 || type == PT_BINARY;
}

}  // namespace

// Joins what the store holds with what follows from the record itself. The ids added here are the
// ones IsComputed names, which SetProps and DeleteProps turn away; a property added here needs its
// id added there too.
std::vector<Prop> MessageProps(const MessageRecord& m, int64_t store) {
  std::vector<Prop> props = m.props;
  std::vector<BYTE> id = MakeEntryId(kEntryMessage, m.id);
  props.push_back(BinaryProp(PR_ENTRYID, id));
  props.push_back(BinaryProp(PR_RECORD_KEY, id));
  props.push_back(BinaryProp(PR_PARENT_ENTRYID, MakeEntryId(kEntryFolder, m.folder)));
  props.push_back(BinaryProp(PR_STORE_ENTRYID, MakeEntryId(kEntryStore, store)));
  props.push_back(IntProp(PR_OBJECT_TYPE, MAPI_MESSAGE));
  return props;
}

// ---- Message ----

HRESULT STDMETHODCALLTYPE Message::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IMAPIProp && riid != IID_IMessage) return E_NOINTERFACE;
  *ppv = static_cast<IMessage*>(this);
  AddRef();
  return S_OK;
}

// The object keeps no copy of the properties: each call loads the record again, so it sees what
// other objects have written. LoadMessage answers S_FALSE when the row is gone, which the caller
// must see as a deleted object and not as success.
HRESULT STDMETHODCALLTYPE Message::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* props) {
  if (!count || !props) return MAPI_E_INVALID_PARAMETER;
  MessageRecord m;
  HRESULT hr = LoadMessage(id_, &m);
  if (hr == S_FALSE) return MAPI_E_OBJECT_DELETED;
  if (FAILED(hr)) return MAPI_E_CALL_FAILED;
  return MakePropArray(MessageProps(m, store_), tags, count, props);
}

// One bad value does not stop the others. With three values of which the second is computed,
// values 0 and 2 are stored, the problem list holds index 1 with MAPI_E_COMPUTED, and the call
// returns S_OK.
HRESULT STDMETHODCALLTYPE Message::SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) {
  if (problems) *problems = nullptr;
  if ((count && !values) || count > kMaxValues) return MAPI_E_INVALID_PARAMETER;
  std::vector<Prop> keep;
  std::vector<SPropProblem> trouble;
  for (ULONG i = 0; i < count; ++i) {
    Prop p;
    if (IsComputed(values[i].ulPropTag)) {
      trouble.push_back({i, values[i].ulPropTag, MAPI_E_COMPUTED});
    } else if (!FromSPropValue(values[i], &p)) {
      trouble.push_back({i, values[i].ulPropTag, MAPI_E_INVALID_TYPE});
    } else {
      keep.push_back(std::move(p));
    }
  }
  // This runs even when nothing is left to keep, because it also checks that the message still
  // exists.
  HRESULT hr = SetMessageProps(id_, keep);
  if (FAILED(hr)) return hr;
  return GiveProblems(trouble, problems);
}

HRESULT STDMETHODCALLTYPE Message::DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) {
  if (problems) *problems = nullptr;
  if (!tags || tags->cValues > kMaxValues) return MAPI_E_INVALID_PARAMETER;
  std::vector<ULONG> drop;
  std::vector<SPropProblem> trouble;
  for (ULONG i = 0; i < tags->cValues; ++i) {
    if (IsComputed(tags->aulPropTag[i]))
      trouble.push_back({i, tags->aulPropTag[i], MAPI_E_COMPUTED});
    else
      drop.push_back(tags->aulPropTag[i]);
  }
  // A tag the message does not have is no problem: its delete matches no row and still succeeds.
  HRESULT hr = DeleteMessageProps(id_, drop);
  if (FAILED(hr)) return hr;
  return GiveProblems(trouble, problems);
}

HRESULT STDMETHODCALLTYPE Message::GetRecipientTable(ULONG, LPMAPITABLE* table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  MessageRecord m;
  HRESULT hr = LoadMessage(id_, &m);
  if (hr == S_FALSE) return MAPI_E_OBJECT_DELETED;
  if (FAILED(hr)) return MAPI_E_CALL_FAILED;
  // The table gets its own rows, built from the record as loaded now, so later changes to the
  // recipients do not reach it.
  std::vector<std::vector<Prop>> rows;
  for (const Recipient& r : m.recipients) {
    std::vector<Prop> row = r.props;
    // The row id is kept beside the recipient's properties, not among them, so it has to be added
    // back for the caller to name the row in ModifyRecipients.
    row.push_back(IntProp(PR_ROWID, r.rowId));
    rows.push_back(std::move(row));
  }
  Table* t = new (std::nothrow)
      Table({PR_ROWID, PR_RECIPIENT_TYPE, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W, PR_DISPLAY_NAME_W}, std::move(rows));
  if (!t) return MAPI_E_NOT_ENOUGH_MEMORY;
  *table = t;
  return S_OK;
}

// With no flags the given list replaces all recipients. The entries are all converted before the
// store is called, so a malformed entry leaves the recipients as they were.
HRESULT STDMETHODCALLTYPE Message::ModifyRecipients(ULONG flags, LPADRLIST mods) {
  if (!mods) return MAPI_E_INVALID_PARAMETER;
  if (flags & ~(MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE)) return MAPI_E_UNKNOWN_FLAGS;
  // Modifying and removing act on an existing row, so each entry must carry PR_ROWID. Otherwise
  // the store numbers the rows itself and a given id is ignored.
  bool byRow = (flags & (MODRECIP_MODIFY | MODRECIP_REMOVE)) != 0;
  std::vector<Recipient> rows;
  const ADRENTRY* entries = mods->aEntries;
  for (ULONG i = 0; i < mods->cEntries; ++i) {
    const ADRENTRY& e = entries[i];
    if (e.cValues && !e.rgPropVals) return MAPI_E_INVALID_PARAMETER;
    Recipient r;
    bool haveRow = false;
    for (ULONG j = 0; j < e.cValues; ++j) {
      const SPropValue& v = e.rgPropVals[j];
      if (v.ulPropTag == PR_ROWID) {
        r.rowId = v.Value.ul;
        haveRow = true;
        continue;
      }
      // Entries of these types carry no value to store, so they are passed over and do not fail
      // the call.
      if (PROP_TYPE(v.ulPropTag) == PT_ERROR || PROP_TYPE(v.ulPropTag) == PT_NULL) continue;
      Prop p;
      if (!FromSPropValue(v, &p)) return MAPI_E_INVALID_PARAMETER;
      r.props.push_back(std::move(p));
    }
    if (byRow && !haveRow) return MAPI_E_INVALID_PARAMETER;
    rows.push_back(std::move(r));
  }
  // The qualifier is needed: without it the name would find this method and not the store's
  // function.
  return cemapi::ModifyRecipients(id_, flags, rows);
}

// Submitting hands the message to the transport. This device has none: the message stays where it
// is, marked as submitted, so that whoever files it afterwards (into another folder) still can.
HRESULT STDMETHODCALLTYPE Message::SubmitMessage(ULONG) {
  MessageRecord m;
  HRESULT hr = LoadMessage(id_, &m);
  if (hr == S_FALSE) return MAPI_E_OBJECT_DELETED;
  if (FAILED(hr)) return MAPI_E_CALL_FAILED;
  if (m.recipients.empty()) return MAPI_E_NO_RECIPIENTS;
  // The message can be deleted after it was loaded above; MarkSubmitted checks again within its
  // own write.
  return MarkSubmitted(id_);
}

HRESULT STDMETHODCALLTYPE Message::SetReadFlag(ULONG flags) {
  MessageRecord m;
  HRESULT hr = LoadMessage(id_, &m);
  if (hr == S_FALSE) return MAPI_E_OBJECT_DELETED;
  if (FAILED(hr)) return MAPI_E_CALL_FAILED;
  const Prop* old = FindProp(m.props, PR_MESSAGE_FLAGS);
  // FindProp matches on the id alone, so the type is checked before the integer is used; a missing
  // flags property counts as 0.
  int64_t value = (old && PROP_TYPE(old->tag) == PT_LONG) ? old->i : 0;
  // Only the read bit changes. A message with just MSGFLAG_UNSENT (8) becomes 9 when marked read
  // and goes back to 8 with CLEAR_READ_FLAG.
  value = (flags & CLEAR_READ_FLAG) ? (value & ~static_cast<int64_t>(MSGFLAG_READ)) : (value | MSGFLAG_READ);
  return SetMessageProps(id_, {IntProp(PR_MESSAGE_FLAGS, static_cast<LONG>(value))});
}

// ---- Streams ----

HRESULT STDMETHODCALLTYPE Message::OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* unk) {
  if (!unk) return MAPI_E_INVALID_PARAMETER;
  *unk = nullptr;
  // A null interface asks for the property's natural one, a stream.
  if (iid && *iid != IID_IStream && *iid != IID_IUnknown) return MAPI_E_INTERFACE_NOT_SUPPORTED;
  if (!Streamable(tag)) return MAPI_E_NO_SUPPORT;
  MessageRecord m;
  HRESULT hr = LoadMessage(id_, &m);
  if (hr == S_FALSE) return MAPI_E_OBJECT_DELETED;
  if (FAILED(hr)) return MAPI_E_CALL_FAILED;
  // Either argument can ask for writing: the MAPI flags or the storage mode in options.
  bool writable = (flags & (MAPI_MODIFY | MAPI_CREATE)) != 0 || (options & (STGM_WRITE | STGM_READWRITE)) != 0;
  const Prop* have = FindProp(m.props, tag);
  // A value stored under the same id with another type counts as absent, since its bytes would be
  // misread as the type asked for.
  if (have && PROP_TYPE(have->tag) != PROP_TYPE(tag)) have = nullptr;
  std::vector<BYTE> data;
  // MAPI_CREATE starts from nothing even if a value exists. Without it, a missing property is an
  // error for a reader, while a writer gets an empty stream and the property appears with the
  // first write.
  if (have && !(flags & MAPI_CREATE)) {
    data = have->bytes;
  } else if (!have && !writable) {
    return MAPI_E_NOT_FOUND;
  }
  // The stream is allocated before the store is touched, so running out of memory cannot leave an
  // existing value emptied.
  PropStream* s = new (std::nothrow) PropStream(id_, tag, std::move(data), writable);
  if (!s) return MAPI_E_NOT_ENOUGH_MEMORY;
  if (writable && (flags & MAPI_CREATE)) {
    hr = SetMessageProps(id_, {BinaryProp(tag, {})});
    if (FAILED(hr)) {
      s->Release();
      return hr;
    }
  }
  *unk = static_cast<IStream*>(s);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PropStream::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IStream) return E_NOINTERFACE;
  *ppv = static_cast<IStream*>(this);
  AddRef();
  return S_OK;
}

HRESULT PropStream::Store() {
  // The whole value is written each time, so a stream's change is in the store as soon as the call
  // that made it returns. Any store failure, a deleted message included, comes out as
  // STG_E_MEDIUMFULL.
  HRESULT hr = SetMessageProps(message_, {BinaryProp(tag_, data_)});
  return FAILED(hr) ? STG_E_MEDIUMFULL : S_OK;
}

HRESULT STDMETHODCALLTYPE PropStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb) return E_POINTER;
  // Seek may leave the position past the end, and the test keeps the unsigned subtraction from
  // wrapping. With 10 bytes and position 8, a request for 4 gives 2; at position 12 it gives 0,
  // still with S_OK.
  size_t n = position_ < data_.size() ? std::min<size_t>(cb, data_.size() - position_) : 0;
  if (n) memcpy(pv, data_.data() + position_, n);
  position_ += n;
  if (pcbRead) *pcbRead = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PropStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!writable_) return kStgAccessDenied;
  if (!pv && cb) return E_POINTER;
  if (cb == 0) return S_OK;
  // The old bytes are kept so that a failed store leaves the stream matching what was last saved.
  std::vector<BYTE> before = data_;
  // Writing past the end fills the gap with zeros: 4 bytes of data, position 6 and a write of 2
  // give 8 bytes, with bytes 4 and 5 zero.
  if (data_.size() < position_ + cb) data_.resize(position_ + cb);
  memcpy(data_.data() + position_, pv, cb);
  HRESULT hr = Store();
  if (FAILED(hr)) {
    data_ = std::move(before);
    return hr;
  }
  // The position moves only once the store has accepted the bytes, so a failed write can be
  // repeated from the same place.
  position_ += cb;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PropStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  long long base;
  if (origin == STREAM_SEEK_SET)
    base = 0;
  else if (origin == STREAM_SEEK_CUR)
    base = static_cast<long long>(position_);
  else if (origin == STREAM_SEEK_END)
    base = static_cast<long long>(data_.size());
  else
    return kStgInvalidFunction;
  long long target = base + move.QuadPart;
  // Only positions before the start are refused, and the old position then stands. A target past
  // the end is allowed; the data grows when something is written there.
  if (target < 0) return kStgInvalidFunction;
  position_ = static_cast<size_t>(target);
  if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(target);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PropStream::SetSize(ULARGE_INTEGER size) {
  if (!writable_) return kStgAccessDenied;
  // A message property is kept whole in the store; the size a 32-bit device could hold is the limit.
  if (size.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
  std::vector<BYTE> before = data_;
  // Growing adds zero bytes and shrinking cuts the tail. The position stays where it is, even if
  // it now lies past the end.
  data_.resize(static_cast<size_t>(size.QuadPart));
  HRESULT hr = Store();
  if (FAILED(hr)) data_ = std::move(before);
  return hr;
}

HRESULT STDMETHODCALLTYPE PropStream::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                             ULARGE_INTEGER* written) {
  if (read) read->QuadPart = 0;
  if (written) written->QuadPart = 0;
  if (!target) return STG_E_INVALIDPOINTER;
  size_t left = position_ < data_.size() ? data_.size() - position_ : 0;
  // The smallest of the request, the bytes left and the largest positive 32-bit number is taken,
  // so the result fits a ULONG even when the caller asks for the largest 64-bit count to copy
  // everything.
  ULONG n = static_cast<ULONG>(std::min<ULONGLONG>({cb.QuadPart, left, 0x7FFFFFFFull}));
  ULONG done = 0;
  HRESULT hr = n ? target->Write(data_.data() + position_, n, &done) : S_OK;
  position_ += n;
  if (read) read->QuadPart = n;
  if (written) written->QuadPart = done;
  return hr;
}

HRESULT STDMETHODCALLTYPE PropStream::Stat(STATSTG* stat, DWORD flags) {
  if (!stat) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;  // a property stream has no name to hand out
  stat->cbSize.QuadPart = data_.size();
  stat->grfMode = writable_ ? 2 /* STGM_READWRITE */ : 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PropStream::Clone(IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  auto* copy = new (std::nothrow) PropStream(message_, tag_, data_, writable_);
  *out = copy;
  if (!copy) return E_OUTOFMEMORY;
  // The constructor is not given a position, so it is carried over here; from then on the two
  // streams seek independently.
  copy->position_ = position_;
  return S_OK;
}

}  // namespace cemapi
