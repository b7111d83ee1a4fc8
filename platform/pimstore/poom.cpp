// The object model's application object, its class object and the library's class registration.
//
//   Identifiers      CLSID_Application, IID_IPOutlookApp, IID_ITask
//   Application      Logon/Logoff, CreateItem, GetItemFromOid, the date helpers
//   Class object     the factory, registered when the library loads; DllGetClassObject
#include <atomic>
#include <new>

#include "poom_internal.h"
#include "wcs16.h"

extern "C" const CLSID CLSID_Application = {0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
extern "C" const IID IID_IPOutlookApp = {0x05058F22, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
extern "C" const IID IID_ITask = {0x37C78CE0, 0x202C, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};

namespace pimstore {

// ---- Application ----

HRESULT STDMETHODCALLTYPE Application::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IPOutlookApp) {
    *ppv = static_cast<IPOutlookApp*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE Application::AddRef() { return ++refs_; }
ULONG STDMETHODCALLTYPE Application::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE Application::Logon(long hWnd) {
  if (loggedOn_) return S_FALSE;  // already logged on
  // The session is the store being reachable: a device whose store cannot be opened refuses it.
  if (!pimdb::Run(false, [](sqlite3*) { return true; })) return E_FAIL;
  loggedOn_ = true;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Application::Logoff() {
  if (!loggedOn_) return S_FALSE;  // already logged off
  loggedOn_ = false;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Application::get_Version(BSTR* pVerMajor) {
  if (!pVerMajor) return E_POINTER;
  *pVerMajor = ::SysAllocString(TEXT("2.0"));
  return *pVerMajor ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE Application::CreateItem(int olItemType, IDispatch** ppPOOMItem) {
  if (!ppPOOMItem) return E_POINTER;
  *ppPOOMItem = nullptr;
  if (!loggedOn_) return E_UNEXPECTED;
  // Appointments, contacts and cities are not kept by this device's store.
  if (olItemType != olTaskItem) return E_INVALIDARG;
  Task* task = new (std::nothrow) Task(this, TaskRecord{});
  if (!task) return E_OUTOFMEMORY;
  *ppPOOMItem = static_cast<ITask*>(task);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Application::GetItemFromOid(long oid, IDispatch** ppPOOMItem) {
  if (!ppPOOMItem) return E_POINTER;
  *ppPOOMItem = nullptr;
  if (!loggedOn_) return E_UNEXPECTED;
  TaskRecord record;
  HRESULT hr = LoadTask(oid, &record);
  if (hr == S_FALSE) return E_INVALIDARG;
  if (FAILED(hr)) return hr;
  Task* task = new (std::nothrow) Task(this, std::move(record));
  if (!task) return E_OUTOFMEMORY;
  *ppPOOMItem = static_cast<ITask*>(task);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Application::get_Application(IPOutlookApp** polApp) {
  if (!polApp) return E_POINTER;
  AddRef();
  *polApp = this;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Application::SysFreeString(BSTR bstr) {
  ::SysFreeString(bstr);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Application::VariantTimeToSystemTime(DATE date, SYSTEMTIME* pst) {
  if (!pst) return E_POINTER;
  return ::VariantTimeToSystemTime(date, pst) ? S_OK : E_INVALIDARG;
}
HRESULT STDMETHODCALLTYPE Application::SystemTimeToVariantTime(SYSTEMTIME* pst, DATE* pdate) {
  if (!pst || !pdate) return E_POINTER;
  return ::SystemTimeToVariantTime(pst, pdate) ? S_OK : E_INVALIDARG;
}

// ---- Class object ----

namespace {

struct Factory final : public IClassFactory {
  // The class object lives as long as the library: references only count, they never free it.
  std::atomic<ULONG> refs{1};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return refs > 1 ? --refs : 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Application* app = new (std::nothrow) Application();
    if (!app) return E_OUTOFMEMORY;
    HRESULT hr = app->QueryInterface(riid, ppv);
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

// Registered when the library loads, so that CoCreateInstance finds the class in any process that
// links the library; revoked when it unloads.
struct Registration {
  DWORD cookie = 0;
  bool registered = false;
  Registration() {
    registered = SUCCEEDED(CoRegisterClassObject(CLSID_Application, static_cast<IClassFactory*>(&g_factory),
                                                 CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  }
  ~Registration() {
    if (registered) CoRevokeClassObject(cookie);
  }
} g_registration;

}  // namespace
}  // namespace pimstore

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                           LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_Application) return CLASS_E_CLASSNOTAVAILABLE;
  return pimstore::g_factory.QueryInterface(riid, ppv);
}
