// A task item: its properties, kept on the item until Save writes them to the store.
//
//   Lifetime      QueryInterface, AddRef, Release
//   Properties    get_/put_ pairs, with the ranges the model accepts
//   Store         Save, Delete, Copy, recurrence
//   Ink body      get_BodyInk / put_BodyInk
#include <cmath>
#include <cstring>
#include <new>

#include "poom_internal.h"
#include "wcs16.h"

namespace pimstore {
namespace {

// Dates the model accepts: 1 January 1900 up to the end of 31 December 2999, or "none".
constexpr DATE kFirstDate = 2.0;
constexpr DATE kPastLastDate = 401769.0;

bool ValidDate(DATE d) { return d == DATE_NONE || (std::isfinite(d) && d >= kFirstDate && d < kPastLastDate); }

// Callers hand in BSTRs or plain 16-bit texts alike, so the length is found by the terminating 0,
// never read from a length prefix that may not be there. A null text is the empty text.
std::u16string TextOf(BSTR v) { return v ? std::u16string(v, wcslen(v)) : std::u16string(); }

HRESULT GiveText(const std::optional<std::u16string>& text, BSTR* out) {
  if (!out) return E_POINTER;
  const std::u16string empty;
  const std::u16string& t = text ? *text : empty;
  *out = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <typename T, typename V>
HRESULT Give(V value, T* out) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

VARIANT_BOOL Flag(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Today at midnight, local time: the day a task was marked complete.
DATE Today() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
  DATE d = DATE_NONE;
  if (!SystemTimeToVariantTime(&st, &d)) return DATE_NONE;
  return d;
}

}  // namespace

// ---- Lifetime ----

Task::Task(Application* app, TaskRecord record) : app_(app), record_(std::move(record)) { app_->AddRef(); }
Task::~Task() { app_->Release(); }

HRESULT STDMETHODCALLTYPE Task::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITask) {
    *ppv = static_cast<ITask*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE Task::AddRef() { return ++refs_; }
ULONG STDMETHODCALLTYPE Task::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- Properties ----

HRESULT STDMETHODCALLTYPE Task::get_Subject(BSTR* p) { return GiveText(record_.subject, p); }
HRESULT STDMETHODCALLTYPE Task::get_Categories(BSTR* p) { return GiveText(record_.categories, p); }
HRESULT STDMETHODCALLTYPE Task::get_Body(BSTR* p) { return GiveText(record_.body, p); }
HRESULT STDMETHODCALLTYPE Task::get_ReminderSoundFile(BSTR* p) { return GiveText(record_.soundFile, p); }
HRESULT STDMETHODCALLTYPE Task::get_StartDate(DATE* p) { return Give(record_.start, p); }
HRESULT STDMETHODCALLTYPE Task::get_DueDate(DATE* p) { return Give(record_.due, p); }
HRESULT STDMETHODCALLTYPE Task::get_DateCompleted(DATE* p) { return Give(record_.dateCompleted, p); }
HRESULT STDMETHODCALLTYPE Task::get_ReminderTime(DATE* p) { return Give(record_.reminderTime, p); }
HRESULT STDMETHODCALLTYPE Task::get_Importance(long* p) { return Give(record_.importance, p); }
HRESULT STDMETHODCALLTYPE Task::get_Sensitivity(long* p) { return Give(record_.sensitivity, p); }
HRESULT STDMETHODCALLTYPE Task::get_ReminderOptions(long* p) { return Give(record_.reminderOptions, p); }
HRESULT STDMETHODCALLTYPE Task::get_Complete(VARIANT_BOOL* p) { return Give(Flag(record_.complete), p); }
HRESULT STDMETHODCALLTYPE Task::get_IsRecurring(VARIANT_BOOL* p) { return Give(Flag(record_.recurrence != 0), p); }
HRESULT STDMETHODCALLTYPE Task::get_TeamTask(VARIANT_BOOL* p) { return Give(Flag(record_.teamTask), p); }
HRESULT STDMETHODCALLTYPE Task::get_ReminderSet(VARIANT_BOOL* p) { return Give(Flag(record_.reminderSet), p); }
HRESULT STDMETHODCALLTYPE Task::get_Oid(long* p) { return Give(record_.oid, p); }

HRESULT STDMETHODCALLTYPE Task::put_Subject(BSTR v) {
  record_.subject = TextOf(v);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_Categories(BSTR v) {
  record_.categories = TextOf(v);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_Body(BSTR v) {
  record_.body = TextOf(v);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_ReminderSoundFile(BSTR v) {
  record_.soundFile = TextOf(v);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Task::put_StartDate(DATE v) {
  if (!ValidDate(v)) return E_INVALIDARG;
  record_.start = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_DueDate(DATE v) {
  if (!ValidDate(v)) return E_INVALIDARG;
  record_.due = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_ReminderTime(DATE v) {
  if (!ValidDate(v)) return E_INVALIDARG;
  record_.reminderTime = v;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Task::put_Importance(long v) {
  if (v < olImportanceLow || v > olImportanceHigh) return E_INVALIDARG;
  record_.importance = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_Sensitivity(long v) {
  if (v < olNormal || v > olConfidential) return E_INVALIDARG;
  record_.sensitivity = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_ReminderOptions(long v) {
  const long all = olLED | olVibrate | olDialog | olSound | olRepeat;
  if (v & ~all) return E_INVALIDARG;
  record_.reminderOptions = v;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Task::put_Complete(VARIANT_BOOL v) {
  bool complete = v != VARIANT_FALSE;
  if (complete && !record_.complete) record_.dateCompleted = Today();
  if (!complete) record_.dateCompleted = DATE_NONE;
  record_.complete = complete;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_TeamTask(VARIANT_BOOL v) {
  record_.teamTask = v != VARIANT_FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::put_ReminderSet(VARIANT_BOOL v) {
  record_.reminderSet = v != VARIANT_FALSE;
  return S_OK;
}

// ---- Store ----

HRESULT STDMETHODCALLTYPE Task::Save() {
  // Items outlive the session that made them only as records in memory; writing needs a session.
  if (!app_->loggedOn()) return E_UNEXPECTED;
  return SaveTask(record_);
}

HRESULT STDMETHODCALLTYPE Task::Delete() {
  if (!app_->loggedOn()) return E_UNEXPECTED;
  if (record_.oid == 0) return E_UNEXPECTED;  // never saved: nothing in the store to delete
  HRESULT hr = DeleteTask(record_.oid);
  if (FAILED(hr)) return hr;
  record_.oid = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Task::Copy(ITask** ppolCopy) {
  if (!ppolCopy) return E_POINTER;
  *ppolCopy = nullptr;
  TaskRecord copy = record_;
  copy.oid = 0;
  Task* task = new (std::nothrow) Task(app_, std::move(copy));
  if (!task) return E_OUTOFMEMORY;
  *ppolCopy = task;
  return S_OK;
}

// The store keeps no recurrence patterns of its own: a pattern cannot be read or made here, only
// cleared (a task arriving with one from elsewhere becomes a single task).
HRESULT STDMETHODCALLTYPE Task::GetRecurrencePattern(IRecurrencePattern** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Task::ClearRecurrencePattern() {
  record_.recurrence = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Task::SkipRecurrence() { return record_.recurrence ? E_NOTIMPL : E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE Task::get_Application(IPOutlookApp** polApp) {
  if (!polApp) return E_POINTER;
  app_->AddRef();
  *polApp = app_;
  return S_OK;
}

// ---- Ink body ----

HRESULT STDMETHODCALLTYPE Task::get_BodyInk(CEBLOB* pcebl) {
  if (!pcebl) return E_POINTER;
  pcebl->dwCount = 0;
  pcebl->lpb = nullptr;
  if (!record_.ink || record_.ink->empty()) return S_OK;
  LPBYTE copy = static_cast<LPBYTE>(LocalAlloc(0, record_.ink->size()));
  if (!copy) return E_OUTOFMEMORY;
  memcpy(copy, record_.ink->data(), record_.ink->size());
  pcebl->dwCount = static_cast<DWORD>(record_.ink->size());
  pcebl->lpb = copy;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Task::put_BodyInk(CEBLOB* pcebl) {
  if (!pcebl) return E_POINTER;
  if (pcebl->dwCount && !pcebl->lpb) return E_INVALIDARG;
  record_.ink = std::vector<BYTE>(pcebl->lpb, pcebl->lpb + pcebl->dwCount);
  return S_OK;
}

}  // namespace pimstore
