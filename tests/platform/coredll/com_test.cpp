// The component object runtime: apartments per thread, class objects registered in the process, the
// registry's in-process servers, and the failures of creation.
#include <filesystem>
#include <string>
#include <thread>

#include "fixtures/loadlib.h"
#include "objbase.h"
#include "qtest.h"
#include "windows.h"

namespace {

// {0B5F1C2A-3D4E-4F50-9162-738495A6B7C8}
const CLSID kLocalClass = {0x0B5F1C2A, 0x3D4E, 0x4F50, {0x91, 0x62, 0x73, 0x84, 0x95, 0xA6, 0xB7, 0xC8}};
const CLSID kUnknownClass = {0x0B5F1C2B, 0x3D4E, 0x4F50, {0x91, 0x62, 0x73, 0x84, 0x95, 0xA6, 0xB7, 0xC8}};

// A class object of the test itself; counts its references and the objects it made.
class LocalFactory : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ++made;
    return QueryInterface(riid, ppv);  // the factory stands in for its own objects
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
  ULONG refs = 1;
  int made = 0;
};

// Runs fn on a thread of its own, so each test starts with an uninitialised thread.
template <class Fn>
void OnNewThread(Fn fn) {
  std::thread t(fn);
  t.join();
}

class Com : public qtest::DeviceTest {
 protected:
  // Names the fixture library as the in-process server of a class.
  void RegisterServer(const CLSID& clsid, const std::u16string& library) {
    char text[40];
    snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned>(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1],
             clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
    std::u16string key = TEXT("CLSID\\") + qrt::FromUtf8(text) + TEXT("\\InprocServer32");
    HKEY hkey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, 0, nullptr, &hkey, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(hkey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                             static_cast<DWORD>((library.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(hkey);
  }
};

TEST_F(Com, ApartmentsCountPerThread) {
  OnNewThread([] {
    struct Step {
      bool initialise;
      DWORD model;
      HRESULT want;
    } steps[] = {
        {true, COINIT_MULTITHREADED, S_OK},
        {true, COINIT_MULTITHREADED, S_FALSE},
        {true, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},  // not counted
        {false, 0, S_OK},
        {false, 0, S_OK},
        {true, COINIT_APARTMENTTHREADED, S_OK},  // all undone: a new model may be chosen
        {false, 0, S_OK},
    };
    int i = 0;
    for (const Step& s : steps) {
      if (s.initialise)
        EXPECT_EQ(CoInitializeEx(nullptr, s.model), s.want) << "step " << i;
      else
        CoUninitialize();
      ++i;
    }
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
  });
  // Another thread's initialising does not count for this one.
  OnNewThread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); });
  OnNewThread([] {
    void* p = nullptr;
    EXPECT_EQ(CoGetClassObject(kLocalClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p),
              CO_E_NOTINITIALIZED);
  });
}

TEST_F(Com, RegisteredClassObjectsComeFirstAndCanBeRevoked) {
  OnNewThread([this] {
    LocalFactory factory;
    DWORD cookie = 0;
    // Registering needs no initialised thread: libraries do it from static initialisers.
    ASSERT_EQ(CoRegisterClassObject(kLocalClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(factory.refs, 2u);  // the runtime holds one
    // Even with a registry entry for the class, the registration answers.
    RegisterServer(kLocalClass, TEXT("\\Windows\\Nothing.dll"));
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    for (int i = 0; i < 2; ++i) {
      IUnknown* object = nullptr;
      ASSERT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&object)),
                S_OK);
      ASSERT_EQ(object, static_cast<IUnknown*>(&factory));
      object->Release();
    }
    EXPECT_EQ(factory.made, 2);
    IUnknown* outer = &factory;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kLocalClass, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &p), E_NOINTERFACE);
    EXPECT_EQ(factory.refs, 2u);  // every reference the calls took was given back

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1u);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    // Now the registry decides, and its library is missing.
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
    CoUninitialize();
  });
}

TEST_F(Com, ASingleUseRegistrationServesOnce) {
  OnNewThread([] {
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kLocalClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &cookie), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    IClassFactory* got = nullptr;
    EXPECT_EQ(CoGetClassObject(kLocalClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&got)),
              S_OK);
    ASSERT_EQ(got, &factory);
    got->Release();
    void* again = nullptr;
    EXPECT_EQ(CoGetClassObject(kLocalClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &again),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1u);
    CoUninitialize();
  });
}

TEST_F(Com, TheRegistryNamesAnInProcessServer) {
  std::filesystem::copy_file(LOADLIB_FILE, device.Host("\\Windows\\Server.dll"));
  RegisterServer(CLSID_LoadlibThing, TEXT("\\Windows\\Server.dll"));
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ILoadlibThing* a = nullptr;
    ILoadlibThing* b = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_LoadlibThing, nullptr, CLSCTX_INPROC_SERVER, IID_ILoadlibThing,
                               reinterpret_cast<void**>(&a)),
              S_OK);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Answer(), 43);
    ASSERT_EQ(CoCreateInstance(CLSID_LoadlibThing, nullptr, CLSCTX_ALL, IID_ILoadlibThing,
                               reinterpret_cast<void**>(&b)),
              S_OK);
    EXPECT_EQ(b->Answer(), 44);  // the same library made both: one copy of its state
    a->Release();
    b->Release();
    CoUninitialize();
  });
  // The server stays loaded for the process, found by its device name.
  EXPECT_NE(GetModuleHandleW(TEXT("Server.dll")), nullptr);
}

TEST_F(Com, CreationFailures) {
  // A library without DllGetClassObject: the runtime itself.
  RegisterServer(kLocalClass, TEXT("coredll.dll"));
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_ERRORINDLL);
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    DWORD cookie = 7;
    EXPECT_EQ(CoRegisterClassObject(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              E_INVALIDARG);
    EXPECT_EQ(CoRevokeClassObject(0xFFFFFFF0u), CO_E_OBJNOTREG);
    CoUninitialize();
  });
}

TEST_F(Com, TaskMemoryAndInterfaceIdentifiers) {
  void* p = CoTaskMemAlloc(0);
  EXPECT_NE(p, nullptr);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
  const IID unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const IID factory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const IID dispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const IID stream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_TRUE(IsEqualIID(IID_IUnknown, unknown));
  EXPECT_TRUE(IsEqualIID(IID_IClassFactory, factory));
  EXPECT_TRUE(IsEqualIID(IID_IDispatch, dispatch));
  EXPECT_TRUE(IsEqualIID(IID_IStream, stream));
}

}  // namespace
