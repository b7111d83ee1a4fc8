// The device-side replication interface: what the replication service hands a sync provider and
// what the provider exports. Records keep the device's field order; sizes given by the service
// (cbStruct) are those of the 32-bit device, which sizeof gives there.
#pragma once
#include "objbase.h"

#define MAX_OBJTYPE_NAME 100

// ObjectNotify flags.
#define ONF_FILE 0x00000001
#define ONF_DIRECTORY 0x00000002
#define ONF_DATABASE 0x00000004
#define ONF_RECORD 0x00000008
#define ONF_CHANGED 0x00000010
#define ONF_DELETED 0x00000020
#define ONF_CLEAR_CHANGE 0x00000040
#define ONF_CALL_BACK 0x00000080

// FindObjects flags: the service is done with the arrays of the last call.
#define FO_DONE_ONE_VOL 0x00000002

// ReportStatus codes.
#define RSC_BEGIN_SYNC 1
#define RSC_END_SYNC 2

// Results of GetPacket and SetPacket.
#define RWRN_LAST_PACKET ((HRESULT)0x00140001L)
#define RERR_STORE_REPLACED ((HRESULT)0x80140011L)
#define RERR_BAD_OBJECT ((HRESULT)0x80140100L)
#define RERR_SKIP_ALL ((HRESULT)0x80140101L)
#define RERR_RETRY ((HRESULT)0x80140102L)

#ifndef RC_INVOKED

typedef DWORD OBJID;

typedef struct tagObjTypeInfo {
  UINT cbStruct;
  WCHAR szObjType[MAX_OBJTYPE_NAME];
  UINT uFlags;
  WCHAR szName[80];
  UINT cObjects;
  UINT cbAllObj;
  FILETIME ftLastModified;
} OBJTYPEINFO, *POBJTYPEINFO;

typedef struct tagObjNotify {
  UINT cbStruct;
  WCHAR szObjType[MAX_OBJTYPE_NAME];
  UINT uFlags;
  UINT uPartnerBit;
  CEOID oidObject;
  CEOIDINFO oidInfo;
  UINT cOidChg;
  UINT cOidDel;
  UINT* poid;
  LPBYTE lpbVolumeID;
  UINT cbVolumeID;
} OBJNOTIFY, *POBJNOTIFY;

typedef struct tagFindObjInfo {
  UINT uFlags;
  WCHAR szObjType[MAX_OBJTYPE_NAME];
  UINT* poid;
  UINT cUnChg;
  UINT cChg;
  LPBYTE lpbVolumeID;
  UINT cbVolumeID;
  LPVOID lpvUser;
} FINDOBJINFO, *PFINDOBJINFO;

#ifdef __cplusplus
struct IReplNotify;

typedef struct tagReplSetup {
  UINT cbStruct;
  BOOL fRead;
  DWORD dwFlags;
  HRESULT hr;
  WCHAR szObjType[MAX_OBJTYPE_NAME];
  IReplNotify* pNotify;
  OBJID oid;
  OBJID oidNew;
} REPLSETUP, *PREPLSETUP;

struct IReplObjHandler : public IUnknown {
  STDMETHOD(Setup)(PREPLSETUP pSetup) PURE;
  STDMETHOD(Reset)(PREPLSETUP pSetup) PURE;
  STDMETHOD(GetPacket)(LPBYTE* lppbData, DWORD* pcbData, DWORD cbRecommend) PURE;
  STDMETHOD(SetPacket)(LPBYTE lpbData, DWORD cbData) PURE;
  STDMETHOD(DeleteObj)(PREPLSETUP pSetup) PURE;
};

// The provider's exports, as the service finds them by name.
typedef BOOL (*PINITOBJTYPE)(LPWSTR lpszObjType, IReplObjHandler** ppObjHandler, UINT uPartnerBit);
typedef BOOL (*POBJECTNOTIFY)(POBJNOTIFY pNotify);
typedef BOOL (*PGETOBJTYPEINFO)(POBJTYPEINFO pInfo);
typedef HRESULT (*PFINDOBJECTS)(PFINDOBJINFO pFindObjInfo);
typedef BOOL (*PREPORTSTATUS)(LPWSTR lpszObjType, UINT uCode, UINT uParam);
#endif

#endif  // RC_INVOKED
