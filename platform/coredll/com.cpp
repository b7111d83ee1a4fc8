// The component object runtime: apartments, class objects, creating objects by class, task memory.
//
//   Identifiers  the interface identifiers the system uses; a class identifier as registry text
//   Apartments   CoInitializeEx, CoUninitialize (a count per thread)
//   Classes      CoRegisterClassObject, CoRevokeClassObject, the in-process server of a class
//   Creation     CoGetClassObject, CoCreateInstance
//   Memory       CoTaskMemAlloc, CoTaskMemFree
//
// One apartment per process: a thread only has to say it takes part. Class objects registered in this
// process are found first; otherwise HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 names the library
// whose DllGetClassObject makes the class object. A server library stays loaded for the process's
// life, as nothing here asks it whether it can go.
#include <stdio.h>
#include <stdlib.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.h"
#include "objbase.h"
#include "windows.h"

// ---- Identifiers ----
extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
extern "C" const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
extern "C" const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
extern "C" const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

std::u16string GuidText(const GUID& g) {
  char text[40];
  snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
           g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
           g.Data4[7]);
  return qrt::FromUtf8(text);
}

// ---- Apartments ----
struct Apartment {
  unsigned count = 0;
  DWORD model = COINIT_MULTITHREADED;
};
thread_local Apartment t_apartment;

bool Initialised() { return t_apartment.count > 0; }

// ---- Classes ----
struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // one reference held until revoked
  DWORD context;
  bool singleUse;
  bool used = false;
};

struct ClassTable {
  std::mutex lock;
  std::vector<Registration> entries;
  DWORD nextCookie = 1;
  std::set<HMODULE> servers;  // server libraries this runtime keeps loaded
};

ClassTable& Classes() {
  // Registrations may come from static initialisers of libraries, before anything else here is ready.
  static ClassTable* table = new ClassTable;
  return *table;
}

// The registered class object for the class, with a reference for the caller; null when none.
IUnknown* RegisteredClassObject(REFCLSID clsid, DWORD context) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> hold(t.lock);
  for (Registration& r : t.entries) {
    if (r.clsid != clsid || (r.singleUse && r.used) || !(r.context & context)) continue;
    r.used = true;
    r.object->AddRef();
    return r.object;
  }
  return nullptr;
}

// The text of the class's in-process server value; empty when the class names none.
std::u16string InprocServerOf(REFCLSID clsid) {
  std::u16string key = TEXT("CLSID\\") + GuidText(clsid) + TEXT("\\InprocServer32");
  HKEY hkey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &hkey) != ERROR_SUCCESS) return {};
  DWORD type = 0, bytes = 0;
  std::u16string value;
  if (RegQueryValueExW(hkey, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes >= sizeof(WCHAR) && bytes < 64 * 1024) {
    std::vector<WCHAR> buffer(bytes / sizeof(WCHAR) + 1, 0);
    DWORD got = bytes;
    if (RegQueryValueExW(hkey, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &got) ==
        ERROR_SUCCESS) {
      buffer[std::min<size_t>(got / sizeof(WCHAR), buffer.size() - 1)] = 0;
      value = buffer.data();  // stops at the first terminator, whatever the stored size said
    }
  }
  RegCloseKey(hkey);
  return value;
}

using DllGetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, LPVOID*);

HRESULT ServerClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  std::u16string library = InprocServerOf(clsid);
  if (library.empty()) return REGDB_E_CLASSNOTREG;
  HMODULE module = LoadLibraryW(library.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  {
    // One reference per server is enough to keep it; later loads give theirs back.
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> hold(t.lock);
    if (!t.servers.insert(module).second) FreeLibrary(module);
  }
  auto entry = reinterpret_cast<DllGetClassObjectProc>(
      reinterpret_cast<void*>(GetProcAddressW(module, TEXT("DllGetClassObject"))));
  if (!entry) return CO_E_ERRORINDLL;
  return entry(clsid, riid, ppv);
}

}  // namespace

extern "C" HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  Apartment& a = t_apartment;
  if (a.count > 0) {
    if (a.model != model) return RPC_E_CHANGED_MODE;
    ++a.count;
    return S_FALSE;
  }
  a.model = model;
  a.count = 1;
  return S_OK;
}

extern "C" void CoUninitialize(void) {
  if (t_apartment.count > 0) --t_apartment.count;
}

// Allowed before the thread initialises: libraries register their classes from static initialisers.
extern "C" HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                         LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  try {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> hold(t.lock);
    Registration r{t.nextCookie, rclsid, pUnk, dwClsContext ? dwClsContext : DWORD{CLSCTX_INPROC_SERVER},
                   flags == REGCLS_SINGLEUSE};
    t.entries.push_back(r);
    if (++t.nextCookie == 0) t.nextCookie = 1;
    pUnk->AddRef();
    *lpdwRegister = r.cookie;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

extern "C" HRESULT CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object = nullptr;
  {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it)
      if (it->cookie == dwRegister) {
        object = it->object;
        t.entries.erase(it);
        break;
      }
  }
  if (!object) return CO_E_OBJNOTREG;
  object->Release();  // outside the lock: the object may revoke or register others as it goes
  return S_OK;
}

extern "C" HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!Initialised()) return CO_E_NOTINITIALIZED;
  try {
    if (IUnknown* object = RegisteredClassObject(rclsid, dwClsContext ? dwClsContext : DWORD{CLSCTX_ALL})) {
      HRESULT hr = object->QueryInterface(riid, ppv);
      object->Release();
      return hr;
    }
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    return ServerClassObject(rclsid, riid, ppv);
  } catch (...) {
    *ppv = nullptr;
    return E_UNEXPECTED;  // an object's own failure never leaves the call as an exception
  }
}

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!Initialised()) return CO_E_NOTINITIALIZED;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_NOINTERFACE;
  try {
    // Aggregation is the class factory's to refuse (CLASS_E_NOAGGREGATION).
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  } catch (...) {
    *ppv = nullptr;
    hr = E_UNEXPECTED;
  }
  factory->Release();
  return hr;
}

// ---- Memory ----
extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb) { return malloc(cb ? cb : 1); }

extern "C" void CoTaskMemFree(LPVOID pv) { free(pv); }
