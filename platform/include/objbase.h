// The component object runtime of the device (coredll): GUIDs, IUnknown, class objects, creating
// objects by class, and the OLE Automation helpers the system uses (dates, BSTR).
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "winbase.h"

#ifndef RC_INVOKED

// The fields add up to 4 + 2 + 2 + 8 = 16 bytes with no padding between them.
typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
// IID and CLSID are the same type, so the compiler does not notice when the two are swapped in a
// call.
typedef GUID IID;
typedef GUID CLSID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;

#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Compares field by field and stops at the first difference, leaving the eight-byte tail until the
// other fields match.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
#endif

#define STDMETHODCALLTYPE
#define STDAPI QRT_EXTERN_C HRESULT
// STDMETHOD(Read)(args) PURE expands to virtual HRESULT Read(args) = 0. The calling-convention
// macro is empty, so methods use the compiler's default.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
// Combines to 0x7; CLSCTX_INPROC is 0x3, the same without the local server.
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1

// The top bit is set in these codes, so the cast makes them negative and FAILED recognises them.
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070L)
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001L)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#define CO_E_OBJNOTREG ((HRESULT)0x800401FBL)

#ifdef __cplusplus
// There is no virtual destructor. Objects are destroyed by their own Release when the last
// reference goes, so do not delete one through an interface pointer.
struct IUnknown {
  // A successful call hands out a pointer that already holds a reference, so the caller must match
  // it with a Release.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : public IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
  // TRUE and FALSE calls have to balance, because each TRUE keeps the server loaded until its
  // matching FALSE.
  STDMETHOD(LockServer)(BOOL fLock) PURE;
};

extern "C" const IID IID_IUnknown;
extern "C" const IID IID_IClassFactory;

// Late-bound access. The system's code calls the typed interfaces; the dispatch records stay opaque.
typedef LONG DISPID;
typedef WCHAR* LPOLESTR;
struct ITypeInfo;
struct tagDISPPARAMS;
struct tagVARIANT;
struct tagEXCEPINFO;
// Its four methods follow the three of IUnknown, so an interface derived from it starts at the
// eighth slot.
struct IDispatch : public IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, tagDISPPARAMS* pDispParams,
                    tagVARIANT* pVarResult, tagEXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
};
extern "C" const IID IID_IDispatch;

// Sequential stream, as the message store hands out message bodies.
struct ISequentialStream : public IUnknown {
  // May deliver fewer bytes than asked for and still succeed, so loop on *pcbRead and treat 0 as
  // the end.
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
};
typedef struct tagSTATSTG {
  // Allocated for the caller, who releases it with CoTaskMemFree; passing STATFLAG_NONAME to Stat
  // avoids the allocation.
  LPWSTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  GUID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;
#define STGTY_STREAM 2
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
struct IStream : public ISequentialStream {
  // The offset is signed, so a negative move with STREAM_SEEK_CUR goes back. After writing, seek
  // to the start before reading the same stream.
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
  STDMETHOD(Clone)(IStream** ppstm) PURE;
};
typedef IStream* LPSTREAM;
extern "C" const IID IID_IStream;
#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
#endif

// The runtime is one apartment per process: both threading models are accepted; each call to
// CoInitializeEx must be matched by CoUninitialize.
QRT_EXTERN_C HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
QRT_EXTERN_C void CoUninitialize(void);
#ifdef __cplusplus
// Class objects registered by a loaded library are found first; otherwise the class's
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 names a library whose DllGetClassObject makes it.
QRT_EXTERN_C HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      LPVOID* ppv);
QRT_EXTERN_C HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                      LPVOID* ppv);
// The value stored through lpdwRegister is the only handle for CoRevokeClassObject, so keep it
// until the class is withdrawn.
QRT_EXTERN_C HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                           LPDWORD lpdwRegister);
QRT_EXTERN_C HRESULT CoRevokeClassObject(DWORD dwRegister);
#endif
QRT_EXTERN_C LPVOID CoTaskMemAlloc(SIZE_T cb);
// Pairs with CoTaskMemAlloc; memory from another allocator must not be passed here.
QRT_EXTERN_C void CoTaskMemFree(LPVOID pv);

// OLE Automation.
typedef double DATE;
typedef WCHAR OLECHAR;
// Only an alias for a character pointer, so the compiler accepts a plain string where a BSTR is
// expected. A real BSTR has its length stored in front of the text, which SysStringLen relies on,
// so make them with SysAllocString or SysAllocStringLen.
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
typedef short VARIANT_BOOL;
// True is -1, all 16 bits set, not 1. Test against VARIANT_FALSE rather than comparing with TRUE.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
// Returns nonzero on success and 0 on failure. It is not an HRESULT, and SUCCEEDED would take the
// 0 for success.
QRT_EXTERN_C INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DATE* pvtime);
QRT_EXTERN_C INT VariantTimeToSystemTime(DATE vtime, LPSYSTEMTIME lpSystemTime);
QRT_EXTERN_C BSTR SysAllocString(const OLECHAR* psz);
// The length counts characters, not bytes, and the text may contain null characters.
QRT_EXTERN_C BSTR SysAllocStringLen(const OLECHAR* psz, UINT len);
QRT_EXTERN_C void SysFreeString(BSTR bstr);
QRT_EXTERN_C UINT SysStringLen(BSTR bstr);

#endif  // RC_INVOKED
