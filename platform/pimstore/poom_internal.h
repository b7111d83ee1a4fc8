// The object model's classes, shared by poom.cpp (application, class object) and task.cpp.
#pragma once
#include <atomic>

#include "objbase.h"
#include "pimdb.h"
#include "pimstore.h"
#include "taskstore.h"

namespace pimstore {

// Declares the two COM objects behind the object model: an application, which stands for a
// session, and a task item. A task keeps its own copy of a store record together with a counted
// reference to its application. Property calls touch only that copy; Save and Delete first ask the
// application whether it is logged on, then go to the task store. Each object starts with one
// reference owned by whoever created it, so every creation must be paired with a Release.
#define POOM_DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define POOM_DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#define POOM_DISP_E_BADINDEX ((HRESULT)0x8002000BL)

// Late binding is not offered: the system reaches items through their typed interfaces. These
// answers tell a late-binding caller so instead of pretending.
#define POOM_NO_DISPATCH                                                                            \
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {                              \
    if (!pctinfo) return E_POINTER;                                                                 \
    *pctinfo = 0;                                                                                   \
    return S_OK;                                                                                    \
  }                                                                                                 \
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {                      \
    if (pp) *pp = nullptr;                                                                          \
    return POOM_DISP_E_BADINDEX;                                                                    \
  }                                                                                                 \
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {        \
    return POOM_DISP_E_UNKNOWNNAME;                                                                 \
  }                                                                                                 \
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, tagDISPPARAMS*, tagVARIANT*, tagEXCEPINFO*, \
                                   UINT*) override {                                                \
    return POOM_DISP_E_MEMBERNOTFOUND;                                                              \
  }

class Application final : public IPOutlookApp {
 public:
  Application() = default;
  // Task::Save and Task::Delete ask this at the moment of the call, not when the item is made. An
  // item held past the end of its session can still be read and edited, but both calls then return
  // E_UNEXPECTED.
  bool loggedOn() const { return loggedOn_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  POOM_NO_DISPATCH

  HRESULT STDMETHODCALLTYPE Logon(long hWnd) override;
  HRESULT STDMETHODCALLTYPE Logoff() override;
  HRESULT STDMETHODCALLTYPE get_Version(BSTR* pVerMajor) override;
  // The out pointer is nulled before failing, so a caller that ignores the result does not go on
  // to use or release garbage. The other unimplemented getters that return an interface do the
  // same.
  HRESULT STDMETHODCALLTYPE GetDefaultFolder(int, IFolder** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateItem(int olItemType, IDispatch** ppPOOMItem) override;
  HRESULT STDMETHODCALLTYPE GetItemFromOid(long oid, IDispatch** ppPOOMItem) override;
  HRESULT STDMETHODCALLTYPE get_HomeCity(ICity** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_HomeCity(ICity*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_VisitingCity(ICity** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_VisitingCity(ICity*) override { return E_NOTIMPL; }
  // Unlike the interface getters, this leaves the caller's variable as it was, so the result has
  // to be checked before the value is used.
  HRESULT STDMETHODCALLTYPE get_CurrentCityIndex(long*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_CurrentCityIndex(long) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReceiveFromInfrared() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_OutlookCompatible(VARIANT_BOOL* p) override {
    if (!p) return E_POINTER;
    *p = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimeZoneFromIndex(int, ITimeZone** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTimeZoneInformationFromIndex(int, _TIME_ZONE_INFORMATION*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp** polApp) override;
  HRESULT STDMETHODCALLTYPE SysFreeString(BSTR bstr) override;
  HRESULT STDMETHODCALLTYPE VariantTimeToSystemTime(DATE date, SYSTEMTIME* pst) override;
  HRESULT STDMETHODCALLTYPE SystemTimeToVariantTime(SYSTEMTIME* pst, DATE* pdate) override;

 private:
  // Private, so the object can be neither put on the stack nor deleted from outside; its life is
  // governed by the reference count.
  ~Application() = default;
  // Tasks count here too: with the creator's 1 and one live task the count is 2, and after the
  // creator lets go the task still holds 1.
  std::atomic<ULONG> refs_{1};
  std::atomic<bool> loggedOn_{false};
};

// Edits stay in this item until Save. Two items for the same oid do not see each other's edits,
// and since an update writes every field, the later Save overwrites the earlier one completely.
class Task final : public ITask {
 public:
  // Holds a reference to the application it came from.
  Task(Application* app, TaskRecord record);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  POOM_NO_DISPATCH

  HRESULT STDMETHODCALLTYPE GetRecurrencePattern(IRecurrencePattern** ppRecPattern) override;
  // A text that was never set reads as an empty string, not as an error. The caller owns the
  // returned BSTR and must free it.
  HRESULT STDMETHODCALLTYPE get_Subject(BSTR* p) override;
  HRESULT STDMETHODCALLTYPE get_Categories(BSTR* p) override;
  HRESULT STDMETHODCALLTYPE get_StartDate(DATE* p) override;
  HRESULT STDMETHODCALLTYPE get_DueDate(DATE* p) override;
  // Has no put counterpart, because put_Complete maintains the date.
  HRESULT STDMETHODCALLTYPE get_DateCompleted(DATE* p) override;
  HRESULT STDMETHODCALLTYPE get_Importance(long* p) override;
  HRESULT STDMETHODCALLTYPE get_Complete(VARIANT_BOOL* p) override;
  HRESULT STDMETHODCALLTYPE get_IsRecurring(VARIANT_BOOL* p) override;
  HRESULT STDMETHODCALLTYPE get_TeamTask(VARIANT_BOOL* p) override;
  HRESULT STDMETHODCALLTYPE get_Sensitivity(long* p) override;
  HRESULT STDMETHODCALLTYPE get_ReminderSet(VARIANT_BOOL* p) override;
  HRESULT STDMETHODCALLTYPE get_ReminderSoundFile(BSTR* p) override;
  HRESULT STDMETHODCALLTYPE get_ReminderTime(DATE* p) override;
  HRESULT STDMETHODCALLTYPE get_ReminderOptions(long* p) override;
  HRESULT STDMETHODCALLTYPE get_Body(BSTR* p) override;
  HRESULT STDMETHODCALLTYPE get_Oid(long* p) override;
  // A null argument stores an empty text, which the store keeps apart from one never set.
  HRESULT STDMETHODCALLTYPE put_Subject(BSTR v) override;
  HRESULT STDMETHODCALLTYPE put_Categories(BSTR v) override;
  // Accepts DATE_NONE or a value from 2.0 up to but not including 401769.0: 401768.5 passes,
  // 401769.0 gives E_INVALIDARG. A refused value leaves the record unchanged; the other date
  // setters follow the same rule.
  HRESULT STDMETHODCALLTYPE put_StartDate(DATE v) override;
  HRESULT STDMETHODCALLTYPE put_DueDate(DATE v) override;
  HRESULT STDMETHODCALLTYPE put_Importance(long v) override;
  // Only the step from incomplete to complete stamps today's date, so setting it again keeps the
  // first date. Clearing it resets the date to DATE_NONE.
  HRESULT STDMETHODCALLTYPE put_Complete(VARIANT_BOOL v) override;
  HRESULT STDMETHODCALLTYPE put_TeamTask(VARIANT_BOOL v) override;
  HRESULT STDMETHODCALLTYPE put_Sensitivity(long v) override;
  HRESULT STDMETHODCALLTYPE put_ReminderSet(VARIANT_BOOL v) override;
  HRESULT STDMETHODCALLTYPE put_ReminderSoundFile(BSTR v) override;
  HRESULT STDMETHODCALLTYPE put_ReminderTime(DATE v) override;
  // One bit outside the known reminder flags rejects the whole value.
  HRESULT STDMETHODCALLTYPE put_ReminderOptions(long v) override;
  HRESULT STDMETHODCALLTYPE put_Body(BSTR v) override;
  HRESULT STDMETHODCALLTYPE Save() override;
  // On success the item's oid returns to 0, so a later Save inserts it as a new task. A row that
  // was already gone also counts as success.
  HRESULT STDMETHODCALLTYPE Delete() override;
  HRESULT STDMETHODCALLTYPE SkipRecurrence() override;
  HRESULT STDMETHODCALLTYPE ClearRecurrencePattern() override;
  // The copy takes unsaved edits along but has oid 0, so saving it creates a second task.
  HRESULT STDMETHODCALLTYPE Copy(ITask** ppolCopy) override;
  HRESULT STDMETHODCALLTYPE Display() override { return E_NOTIMPL; }
  // The bytes are a LocalAlloc copy that the caller must release with LocalFree. With no ink the
  // call succeeds with a count of 0 and a null pointer.
  HRESULT STDMETHODCALLTYPE get_BodyInk(CEBLOB* pcebl) override;
  HRESULT STDMETHODCALLTYPE put_BodyInk(CEBLOB* pcebl) override;
  HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp** polApp) override;

 private:
  ~Task();
  std::atomic<ULONG> refs_{1};
  // A plain pointer counted by hand: the constructor adds the reference and the destructor
  // releases it, so it stays valid for the item's whole life.
  Application* app_;
  TaskRecord record_;
};

}  // namespace pimstore
