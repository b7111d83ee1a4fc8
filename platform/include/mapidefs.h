// The message store's data types and object interfaces: property values and tags, rows and
// tables, entry identifiers, recipient lists, and the interfaces of sessions, stores, folders and
// messages. The calls that start a session are in cemapi.h; property tags in mapitags.h.
//
//   Property types and tags   PT_*, PROP_TAG, PROP_TYPE, PROP_ID
//   Records                   SPropValue, SPropTagArray, SRow(Set), ADRLIST, ENTRYID, ENTRYLIST
//   Flags and results         MAPI_* flags, MAPI_E_* results
//   Interfaces                IMAPIProp, IMAPITable, IMAPIContainer, IMAPIFolder, IMessage, IMsgStore,
//                             IMAPISession
#pragma once
#include "objbase.h"
#include "winbase.h"

#ifndef RC_INVOKED
#include <stddef.h>

// ---- Property types and tags ----
#define PT_UNSPECIFIED 0x0000
#define PT_NULL 0x0001
#define PT_I2 0x0002
#define PT_LONG 0x0003
#define PT_R4 0x0004
#define PT_DOUBLE 0x0005
#define PT_CURRENCY 0x0006
#define PT_APPTIME 0x0007
#define PT_ERROR 0x000A
#define PT_BOOLEAN 0x000B
#define PT_OBJECT 0x000D
#define PT_I8 0x0014
#define PT_STRING8 0x001E
#define PT_UNICODE 0x001F
#define PT_SYSTIME 0x0040
#define PT_CLSID 0x0048
#define PT_BINARY 0x0102
// This bit is ORed onto a base type, so PT_MV_UNICODE is 0x1000 | 0x001F = 0x101F and clearing the
// bit gives the element type back.
#define MV_FLAG 0x1000
#define PT_MV_BINARY (MV_FLAG | PT_BINARY)
#define PT_MV_UNICODE (MV_FLAG | PT_UNICODE)

#define PROP_TYPE_MASK ((ULONG)0x0000FFFF)
// The type is the low half of a tag and decides which member of the value union may be read.
#define PROP_TYPE(ulPropTag) (((ULONG)(ulPropTag)) & PROP_TYPE_MASK)
#define PROP_ID(ulPropTag) (((ULONG)(ulPropTag)) >> 16)
// The identifier goes in the high 16 bits and the type in the low 16: type PT_UNICODE with
// identifier 0x0037 gives 0x0037001F. The type is not masked here, so a value above 0xFFFF would
// spill into the identifier.
#define PROP_TAG(ulPropType, ulPropID) ((((ULONG)(ulPropID)) << 16) | ((ULONG)(ulPropType)))
// Keeps the identifier and replaces only the type, so 0x0037001F changed to PT_ERROR becomes
// 0x0037000A. Compare PROP_ID values when a tag's type may have been switched to PT_ERROR.
#define CHANGE_PROP_TYPE(ulPropTag, ulPropType) \
  (((ULONG)0xFFFF0000 & (ULONG)(ulPropTag)) | (ULONG)(ulPropType))
#define PROP_ID_NULL 0

// ---- Records ----
#define MAPI_DIM 1

typedef ULONG FLAGS;
typedef LONG SCODE;

// Counted bytes with no terminator. Copying the struct copies only the pointer, so both copies
// then refer to the same bytes.
typedef struct _SBinary {
  ULONG cb;
  LPBYTE lpb;
} SBinary, *LPSBinary;

// cValues counts SBinary elements, not bytes; each element carries its own length in cb.
typedef struct _SBinaryArray {
  ULONG cValues;
  SBinary* lpbin;
} SBinaryArray;
// A list of entry identifiers, as CopyMessages and DeleteMessages take it.
typedef SBinaryArray ENTRYLIST, *LPENTRYLIST;

typedef struct _SShortArray {
  ULONG cValues;
  short* lpi;
} SShortArray;
typedef struct _SLongArray {
  ULONG cValues;
  LONG* lpl;
} SLongArray;
typedef struct _SWStringArray {
  ULONG cValues;
  LPWSTR* lppszW;
} SWStringArray;
typedef struct _SLPSTRArray {
  ULONG cValues;
  char** lppszA;
} SLPSTRArray;

// One 64-bit integer, also reachable as two halves with the low one first, which fits a
// little-endian machine. Currency is scaled by 10,000, so 1.50 is stored as int64 15000, that is
// Lo 15000 and Hi 0. Hi is signed because it carries the sign.
typedef union _CY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
} CY, CURRENCY;

// Nothing in the union records which member is live; the type in the owning SPropValue's ulPropTag
// does. PT_LONG goes with l, PT_UNICODE with lpszW, PT_BINARY with bin and PT_ERROR with err.
// Check PROP_TYPE before following a pointer member, since an error code read as lpszW would be a
// wild address.
typedef union _PV {
  short i;
  LONG l;
  ULONG ul;
  float flt;
  double dbl;
  // The PT_BOOLEAN member is 16 bits wide. Reading it through l would also pick up two bytes that
  // setting b does not write.
  unsigned short b;
  CURRENCY cur;
  double at;
  FILETIME ft;
  char* lpszA;
  SBinary bin;
  LPWSTR lpszW;
  GUID* lpguid;
  LARGE_INTEGER li;
  SShortArray MVi;
  SLongArray MVl;
  SBinaryArray MVbin;
  SLPSTRArray MVszA;
  SWStringArray MVszW;
  // For a PT_ERROR entry this is the reason the property could not be returned, for example
  // MAPI_E_NOT_FOUND.
  SCODE err;
  LONG x;
} __UPV;

typedef struct _SPropValue {
  ULONG ulPropTag;
  // Fills the second four bytes so that Value starts at offset 8, aligned for its 64-bit members.
  // It carries no data.
  ULONG dwAlignPad;
  union _PV Value;
} SPropValue, *LPSPropValue;

// A variable-length record: one tag is declared, but cValues tags follow in the same block.
// Allocate it with CbNewSPropTagArray, because sizeof covers a single tag.
typedef struct _SPropTagArray {
  ULONG cValues;
  ULONG aulPropTag[MAPI_DIM];
} SPropTagArray, *LPSPropTagArray;
// Counts from the start of the array, so three tags need 4 + 3 * 4 = 16 bytes and none need 4.
#define CbNewSPropTagArray(_ctag) (offsetof(SPropTagArray, aulPropTag) + (_ctag) * sizeof(ULONG))
// Declares a variable with room for a fixed number of tags, laid out like SPropTagArray so that
// its address can be cast to LPSPropTagArray. The count must be a compile-time constant. The macro
// does not set cValues; the user has to. The variable's name is part of the struct tag, so two
// such arrays in one scope do not clash.
#define SizedSPropTagArray(_ctag, _name) \
  struct _SPropTagArray_##_name {        \
    ULONG cValues;                       \
    ULONG aulPropTag[_ctag];             \
  } _name

// ulIndex is the position in the array the caller passed in, which links a failure back to its
// property.
typedef struct _SPropProblem {
  ULONG ulIndex;
  ULONG ulPropTag;
  SCODE scode;
} SPropProblem;
typedef struct _SPropProblemArray {
  ULONG cProblem;
  SPropProblem aProblem[MAPI_DIM];
} SPropProblemArray, *LPSPropProblemArray;

// Has the same layout as ADRENTRY: a ULONG, a count, then a pointer to the properties. This lets a
// queried recipient row be handed on as an address entry, so the two structs must change together.
typedef struct _SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  LPSPropValue lpProps;
} SRow, *LPSRow;

// Each row's lpProps is a separate allocation, so freeing only the outer block would leak the
// properties. FreeProws releases both levels.
typedef struct _SRowSet {
  ULONG cRows;
  SRow aRow[MAPI_DIM];
} SRowSet, *LPSRowSet;
// Using offsetof takes in any padding before aRow. With 8-byte pointers two rows need 8 + 2 * 16 =
// 40 bytes; with 4-byte pointers they need 4 + 2 * 12 = 28.
#define CbNewSRowSet(_crow) (offsetof(SRowSet, aRow) + (_crow) * sizeof(SRow))

typedef struct _ADRENTRY {
  ULONG ulReserved1;
  ULONG cValues;
  LPSPropValue rgPropVals;
} ADRENTRY, *LPADRENTRY;

// Matches SRowSet field for field, as its entries match SRow, and like it has cEntries entries
// behind the one declared.
typedef struct _ADRLIST {
  ULONG cEntries;
  ADRENTRY aEntries[MAPI_DIM];
} ADRLIST, *LPADRLIST;
// Sizes only the list itself; each entry's rgPropVals array is allocated separately.
#define CbNewADRLIST(_centries) (offsetof(ADRLIST, aEntries) + (_centries) * sizeof(ADRENTRY))

// An opaque identifier of varying length. The struct does not hold its own size, so the byte count
// travels beside it as cbEntryID, and sizeof(ENTRYID) says nothing about the real length.
typedef struct _ENTRYID {
  BYTE abFlags[4];
  BYTE ab[MAPI_DIM];
} ENTRYID, *LPENTRYID;

typedef struct _MAPIERROR {
  ULONG ulVersion;
  LPWSTR lpszError;
  LPWSTR lpszComponent;
  ULONG ulLowLevelError;
  ULONG ulContext;
} MAPIERROR, *LPMAPIERROR;

// A pointer, unlike the REFIID reference of objbase.h, so callers pass the address of an IID. In
// MAPI a null here asks for the object's standard interface.
typedef const IID* LPCIID;
typedef GUID* LPGUID;

// ---- Flags and results ----
#define MAPI_UNICODE ((ULONG)0x80000000)
// Flag values are reused between calls: 0x1 is also MAPI_LOGON_UI, MESSAGE_MOVE and FORCE_SUBMIT.
// A flag therefore has meaning only for the method it is passed to.
#define MAPI_MODIFY ((ULONG)0x00000001)
#define MAPI_CREATE ((ULONG)0x00000002)
// Lets an open call succeed before the object has been reached, so a failure may first show up in
// a later call on that object.
#define MAPI_DEFERRED_ERRORS ((ULONG)0x00000008)
#define MAPI_BEST_ACCESS ((ULONG)0x00000010)
#define MAPI_ASSOCIATED ((ULONG)0x00000040)

// Flags of MAPILogonEx.
#define MAPI_LOGON_UI ((ULONG)0x00000001)
#define MAPI_NEW_SESSION ((ULONG)0x00000002)
#define MAPI_EXTENDED ((ULONG)0x00000020)

// Object types OpenEntry reports.
#define MAPI_STORE ((ULONG)0x00000001)
// Object types are consecutive numbers, not bits. MAPI_FOLDER is 3, which equals MAPI_STORE |
// MAPI_ADDRBOOK, so test them with == and not with &.
#define MAPI_ADDRBOOK ((ULONG)0x00000002)
#define MAPI_FOLDER ((ULONG)0x00000003)
#define MAPI_ABCONT ((ULONG)0x00000004)
#define MAPI_MESSAGE ((ULONG)0x00000005)
#define MAPI_MAILUSER ((ULONG)0x00000006)
#define MAPI_ATTACH ((ULONG)0x00000007)

// Recipient types (PR_RECIPIENT_TYPE).
#define MAPI_ORIG 0
// Recipient types are also plain numbers: MAPI_BCC (3) contains the bits of both MAPI_TO and
// MAPI_CC.
#define MAPI_TO 1
#define MAPI_CC 2
#define MAPI_BCC 3

// ModifyRecipients.
#define MODRECIP_ADD ((ULONG)0x00000002)
#define MODRECIP_MODIFY ((ULONG)0x00000004)
#define MODRECIP_REMOVE ((ULONG)0x00000008)

// CopyMessages.
#define MESSAGE_MOVE ((ULONG)0x00000001)
#define MESSAGE_DIALOG ((ULONG)0x00000002)

// OpenProperty access, as the stream functions name it.
#ifndef STGM_READ
#define STGM_READ 0x00000000L
// The access modes are values, not bits: STGM_READ is 0 and cannot be tested with &, and
// STGM_READWRITE is 2, not STGM_READ | STGM_WRITE. The guard looks at STGM_READ alone, so a header
// that defines it first must supply all three.
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#endif

// PR_MESSAGE_FLAGS bits.
#define MSGFLAG_READ ((ULONG)0x00000001)
// These are independent bits held in one number: 0x19 is a read, unsent message with an attachment
// (0x01 + 0x08 + 0x10). Test each with &.
#define MSGFLAG_UNMODIFIED ((ULONG)0x00000002)
#define MSGFLAG_SUBMIT ((ULONG)0x00000004)
#define MSGFLAG_UNSENT ((ULONG)0x00000008)
#define MSGFLAG_HASATTACH ((ULONG)0x00000010)
#define MSGFLAG_FROMME ((ULONG)0x00000020)

// SubmitMessage.
#define FORCE_SUBMIT ((ULONG)0x00000001)

// QueryRows.
#define TBL_NOADVANCE ((ULONG)0x00000001)
// The values 0 to 2 are the predefined positions below; others come from CreateBookmark and belong
// to the table that made them.
typedef ULONG BOOKMARK;
#define BOOKMARK_BEGINNING ((BOOKMARK)0)
#define BOOKMARK_CURRENT ((BOOKMARK)1)
#define BOOKMARK_END ((BOOKMARK)2)

// Sets the failure bit and the interface facility, so 0x10F becomes 0x8004010F, which is negative
// as an SCODE and fails a SUCCEEDED test.
#define MAKE_MAPI_E(err) ((SCODE)(0x80040000L | (err)))
// Leaves the failure bit clear, so 0x380 becomes 0x00040380 and SUCCEEDED accepts it. A caller who
// cares about a warning must compare for it by value.
#define MAKE_MAPI_W(warn) ((SCODE)(0x00040000L | (warn)))
// This and the next four names are aliases of general COM results, so a switch cannot have a case
// for both an alias and its original.
#define MAPI_E_CALL_FAILED E_FAIL
#define MAPI_E_NOT_ENOUGH_MEMORY E_OUTOFMEMORY
#define MAPI_E_INVALID_PARAMETER E_INVALIDARG
#define MAPI_E_INTERFACE_NOT_SUPPORTED E_NOINTERFACE
#define MAPI_E_NO_ACCESS E_ACCESSDENIED
#define MAPI_E_NO_SUPPORT MAKE_MAPI_E(0x102)
#define MAPI_E_BAD_CHARWIDTH MAKE_MAPI_E(0x103)
#define MAPI_E_STRING_TOO_LONG MAKE_MAPI_E(0x105)
#define MAPI_E_UNKNOWN_FLAGS MAKE_MAPI_E(0x106)
#define MAPI_E_INVALID_ENTRYID MAKE_MAPI_E(0x107)
#define MAPI_E_UNKNOWN_ENTRYID MAKE_MAPI_E(0x114)
#define MAPI_E_INVALID_OBJECT MAKE_MAPI_E(0x108)
#define MAPI_E_OBJECT_CHANGED MAKE_MAPI_E(0x109)
#define MAPI_E_OBJECT_DELETED MAKE_MAPI_E(0x10A)
#define MAPI_E_BUSY MAKE_MAPI_E(0x10B)
#define MAPI_E_NOT_ENOUGH_DISK MAKE_MAPI_E(0x10D)
#define MAPI_E_NOT_ENOUGH_RESOURCES MAKE_MAPI_E(0x10E)
#define MAPI_E_NOT_FOUND MAKE_MAPI_E(0x10F)
#define MAPI_E_LOGON_FAILED MAKE_MAPI_E(0x111)
#define MAPI_E_CORRUPT_STORE MAKE_MAPI_E(0x112)
#define MAPI_E_NOT_INITIALIZED MAKE_MAPI_E(0x605)
#define MAPI_E_NO_RECIPIENTS MAKE_MAPI_E(0x607)
#define MAPI_E_INVALID_TYPE MAKE_MAPI_E(0x305)
#define MAPI_E_COMPUTED MAKE_MAPI_E(0x11A)
#define MAPI_E_END_OF_SESSION MAKE_MAPI_E(0x200)
// GetProps returns this when some properties could not be read; their entries have type PT_ERROR,
// so check each entry even though the call counts as a success.
#define MAPI_W_ERRORS_RETURNED MAKE_MAPI_W(0x380)
#define MAPI_W_PARTIAL_COMPLETION MAKE_MAPI_W(0x680)

#ifdef __cplusplus
// ---- Interfaces ----
struct IMAPIAdviseSink;
// These types are only declared here, which is enough to pass pointers to them but not to call
// their methods or read their fields.
struct IMAPIProgress;
struct IMAPIViewContext;
struct IMAPIFormInfo;
struct IMAPIProp;
struct IMAPITable;
struct IMAPIFolder;
struct IMessage;
struct IMsgStore;
struct IMAPISession;
struct IAddrBook;
struct IAttach;
struct IProfSect;
struct SRestriction;
struct SSortOrderSet;
struct MAPINAMEID;
typedef IMAPIAdviseSink* LPMAPIADVISESINK;
typedef IMAPIProgress* LPMAPIPROGRESS;
typedef IMAPIProp* LPMAPIPROP;
typedef IMAPITable* LPMAPITABLE;
typedef IMAPIFolder* LPMAPIFOLDER;
typedef IMessage* LPMESSAGE;
typedef IMsgStore* LPMDB;
typedef IMAPISession* LPMAPISESSION;
typedef IAddrBook* LPADRBOOK;
typedef IAttach* LPATTACH;
typedef IProfSect* LPPROFSECT;
typedef SRestriction* LPSRestriction;
typedef SSortOrderSet* LPSSortOrderSet;
typedef MAPINAMEID* LPMAPINAMEID;

// The order of declaration sets the slots of the method table: the three IUnknown methods come
// first, then GetLastError. Moving or inserting a method shifts the slots after it and breaks
// implementers and callers that are not rebuilt together.
struct IMAPIProp : public IUnknown {
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  // Changes to a message stay pending until this call, and releasing the message without it drops
  // them.
  STDMETHOD(SaveChanges)(ULONG ulFlags) PURE;
  // Values come back in one buffer the caller frees with MAPIFreeBuffer.
  STDMETHOD(GetProps)(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                      LPSPropValue* lppPropArray) PURE;
  STDMETHOD(GetPropList)(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) PURE;
  // The way to values too large for GetProps, usually by asking for IID_IStream. The result is
  // typed as IUnknown but is the interface named by lpiid; cast it to that and release it after
  // use.
  STDMETHOD(OpenProperty)(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                          LPUNKNOWN* lppUnk) PURE;
  // The call can succeed while single properties fail. Those failures are listed in lppProblems,
  // which the caller frees when it is not null.
  STDMETHOD(SetProps)(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) PURE;
  STDMETHOD(DeleteProps)(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) PURE;
  // Copies everything except the listed tags and interfaces, whereas CopyProps copies only the
  // tags it is given.
  STDMETHOD(CopyTo)(ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, ULONG_PTR ulUIParam,
                    LPMAPIPROGRESS lpProgress, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
                    LPSPropProblemArray* lppProblems) PURE;
  STDMETHOD(CopyProps)(LPSPropTagArray lpIncludeProps, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                       LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems) PURE;
  STDMETHOD(GetNamesFromIDs)(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags,
                             ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames) PURE;
  // The returned tags hold an identifier but no usable type (PT_UNSPECIFIED), so apply
  // CHANGE_PROP_TYPE before using them to write values.
  STDMETHOD(GetIDsFromNames)(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                             LPSPropTagArray* lppPropTags) PURE;
};

// Usual use is to choose columns, then restrict and sort, then call QueryRows until it gives back
// an empty set. The cursor belongs to the table object, so two readers sharing one pointer disturb
// each other's position.
struct IMAPITable : public IUnknown {
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  // The number returned in lpulConnection is what Unadvise needs to end the notifications, so keep
  // it while the sink is registered.
  STDMETHOD(Advise)(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) PURE;
  STDMETHOD(Unadvise)(ULONG ulConnection) PURE;
  STDMETHOD(GetStatus)(ULONG* lpulTableStatus, ULONG* lpulTableType) PURE;
  // Sets both which properties a row holds and their order, so code may index lpProps by column
  // position. A value that is missing keeps its place as a PT_ERROR entry, so check the type
  // before use.
  STDMETHOD(SetColumns)(LPSPropTagArray lpPropTagArray, ULONG ulFlags) PURE;
  STDMETHOD(QueryColumns)(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) PURE;
  STDMETHOD(GetRowCount)(ULONG ulFlags, ULONG* lpulCount) PURE;
  // The count is signed: BOOKMARK_END with -5 asks for the fifth row from the end. lplRowsSought
  // tells how far the cursor really moved.
  STDMETHOD(SeekRow)(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) PURE;
  STDMETHOD(SeekRowApprox)(ULONG ulNumerator, ULONG ulDenominator) PURE;
  STDMETHOD(QueryPosition)(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) PURE;
  STDMETHOD(FindRow)(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) PURE;
  // Replaces any earlier restriction, and bookmarks made before it no longer hold.
  STDMETHOD(Restrict)(LPSRestriction lpRestriction, ULONG ulFlags) PURE;
  STDMETHOD(CreateBookmark)(BOOKMARK* lpbkPosition) PURE;
  STDMETHOD(FreeBookmark)(BOOKMARK bkPosition) PURE;
  STDMETHOD(SortTable)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
  STDMETHOD(QuerySortOrder)(LPSSortOrderSet* lppSortCriteria) PURE;
  // Rows from the cursor on; an empty row set (cRows 0) past the last row. Free with FreeProws.
  STDMETHOD(QueryRows)(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) PURE;
  STDMETHOD(Abort)() PURE;
  STDMETHOD(ExpandRow)(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags,
                       LPSRowSet* lppRows, ULONG* lpulMoreRows) PURE;
  STDMETHOD(CollapseRow)(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags, ULONG* lpulRowCount) PURE;
  STDMETHOD(WaitForCompletion)(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) PURE;
  STDMETHOD(GetCollapseState)(ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey, ULONG* lpcbCollapseState,
                              LPBYTE* lppbCollapseState) PURE;
  STDMETHOD(SetCollapseState)(ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState,
                              BOOKMARK* lpbkLocation) PURE;
};

struct IMAPIContainer : public IMAPIProp {
  STDMETHOD(GetContentsTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  STDMETHOD(GetHierarchyTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  // Compare *lpulObjType with MAPI_FOLDER or MAPI_MESSAGE before casting the returned IUnknown,
  // since an identifier alone does not show the kind of object.
  STDMETHOD(OpenEntry)(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                       ULONG* lpulObjType, LPUNKNOWN* lppUnk) PURE;
  STDMETHOD(SetSearchCriteria)(LPSRestriction lpRestriction, LPENTRYLIST lpContainerList, ULONG ulSearchFlags) PURE;
  STDMETHOD(GetSearchCriteria)(ULONG ulFlags, LPSRestriction* lppRestriction, LPENTRYLIST* lppContainerList,
                               ULONG* lpulSearchState) PURE;
};

struct IMAPIFolder : public IMAPIContainer {
  STDMETHOD(CreateMessage)(LPCIID lpInterface, ULONG ulFlags, LPMESSAGE* lppMessage) PURE;
  // lpDestFolder is untyped, and lpInterface says which interface it points to. Messages are
  // copied unless MESSAGE_MOVE is given. MAPI_W_PARTIAL_COMPLETION passes SUCCEEDED although some
  // messages were not handled.
  STDMETHOD(CopyMessages)(LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder, ULONG_PTR ulUIParam,
                          LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
  STDMETHOD(DeleteMessages)(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
  STDMETHOD(CreateFolder)(ULONG ulFolderType, LPWSTR lpszFolderName, LPWSTR lpszFolderComment, LPCIID lpInterface,
                          ULONG ulFlags, LPMAPIFOLDER* lppFolder) PURE;
  STDMETHOD(CopyFolder)(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, LPVOID lpDestFolder,
                        LPWSTR lpszNewFolderName, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
  STDMETHOD(DeleteFolder)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                          ULONG ulFlags) PURE;
  STDMETHOD(SetReadFlags)(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
  STDMETHOD(GetMessageStatus)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags, ULONG* lpulMessageStatus) PURE;
  // Only bits set in the mask change. With old status 0x5, mask 0x3 and new status 0x2 the result
  // is 0x4 | 0x2 = 0x6.
  STDMETHOD(SetMessageStatus)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulNewStatus, ULONG ulNewStatusMask,
                              ULONG* lpulOldStatus) PURE;
  STDMETHOD(SaveContentsSort)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
  STDMETHOD(EmptyFolder)(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
};

struct IMessage : public IMAPIProp {
  STDMETHOD(GetAttachmentTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  // The number is the attachment's PR_ATTACH_NUM from the attachment table, not its row position.
  STDMETHOD(OpenAttach)(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, LPATTACH* lppAttach) PURE;
  STDMETHOD(CreateAttach)(LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, LPATTACH* lppAttach) PURE;
  STDMETHOD(DeleteAttach)(ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
  STDMETHOD(GetRecipientTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  // With flags of 0 the given list replaces all recipients; the MODRECIP flags add, change or
  // remove single ones. Changing and removing match rows by PR_ROWID, so take the entries from the
  // recipient table.
  STDMETHOD(ModifyRecipients)(ULONG ulFlags, LPADRLIST lpMods) PURE;
  STDMETHOD(SubmitMessage)(ULONG ulFlags) PURE;
  STDMETHOD(SetReadFlag)(ULONG ulFlags) PURE;
};

struct IMsgStore : public IMAPIProp {
  STDMETHOD(Advise)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                    ULONG* lpulConnection) PURE;
  STDMETHOD(Unadvise)(ULONG ulConnection) PURE;
  // The answer is in *lpulResult; the HRESULT only tells whether the comparison could be made. Use
  // this rather than comparing bytes, as two different identifiers can name one object.
  STDMETHOD(CompareEntryIDs)(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                             ULONG ulFlags, ULONG* lpulResult) PURE;
  // Has the same parameters as IMAPIContainer's OpenEntry, but the store does not derive from
  // IMAPIContainer, so a store pointer cannot stand in for a container.
  STDMETHOD(OpenEntry)(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                       ULONG* lpulObjType, LPUNKNOWN* lppUnk) PURE;
  STDMETHOD(SetReceiveFolder)(LPWSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
  STDMETHOD(GetReceiveFolder)(LPWSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
                              LPWSTR* lppszExplicitClass) PURE;
  STDMETHOD(GetReceiveFolderTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  STDMETHOD(StoreLogoff)(ULONG* lpulFlags) PURE;
  STDMETHOD(AbortSubmit)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags) PURE;
  STDMETHOD(GetOutgoingQueue)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  STDMETHOD(SetLockState)(LPMESSAGE lpMessage, ULONG ulLockState) PURE;
  STDMETHOD(FinishedMsg)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
  STDMETHOD(NotifyNewMail)(void* lpNotification) PURE;
};

// Derives from IUnknown directly, not from IMAPIProp, so a session has no GetProps and declares
// its own GetLastError.
struct IMAPISession : public IUnknown {
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  // One row per store; each row's first property is the store's PR_ENTRYID.
  STDMETHOD(GetMsgStoresTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  STDMETHOD(OpenMsgStore)(ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                          ULONG ulFlags, LPMDB* lppMDB) PURE;
  STDMETHOD(OpenAddressBook)(ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) PURE;
  STDMETHOD(OpenProfileSection)(LPVOID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) PURE;
  STDMETHOD(GetStatusTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  STDMETHOD(OpenEntry)(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                       ULONG* lpulObjType, LPUNKNOWN* lppUnk) PURE;
  STDMETHOD(CompareEntryIDs)(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                             ULONG ulFlags, ULONG* lpulResult) PURE;
  STDMETHOD(Advise)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                    ULONG* lpulConnection) PURE;
  STDMETHOD(Unadvise)(ULONG ulConnection) PURE;
  STDMETHOD(MessageOptions)(ULONG_PTR ulUIParam, ULONG ulFlags, LPWSTR lpszAdrType, LPMESSAGE lpMessage) PURE;
  STDMETHOD(QueryDefaultMessageOpt)(LPWSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues,
                                    LPSPropValue* lppOptions) PURE;
  STDMETHOD(EnumAdrTypes)(ULONG ulFlags, ULONG* lpcAdrTypes, LPWSTR** lpppszAdrTypes) PURE;
  STDMETHOD(QueryIdentity)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) PURE;
  // Ends the session but does not free the object, so the caller's reference still has to be
  // released.
  STDMETHOD(Logoff)(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) PURE;
  STDMETHOD(SetDefaultStore)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
  STDMETHOD(AdminServices)(ULONG ulFlags, LPVOID* lppServiceAdmin) PURE;
  STDMETHOD(ShowForm)(ULONG_PTR ulUIParam, LPMDB lpMsgStore, LPMAPIFOLDER lpParentFolder, LPCIID lpInterface,
                      ULONG ulMessageToken, LPMESSAGE lpMessageSent, ULONG ulFlags, ULONG ulMessageStatus,
                      ULONG ulMessageFlags, ULONG ulAccess, LPWSTR lpszMessageClass) PURE;
  // The token returned here is passed to ShowForm as ulMessageToken, so this call comes first.
  STDMETHOD(PrepareForm)(LPCIID lpInterface, LPMESSAGE lpMessage, ULONG* lpulMessageToken) PURE;
};

// The extern is needed because a const at file scope is otherwise private to each C++ source file.
// These lines only declare the identifiers; one definition must be linked in.
extern "C" const IID IID_IMAPIProp;
extern "C" const IID IID_IMAPITable;
extern "C" const IID IID_IMAPIContainer;
extern "C" const IID IID_IMAPIFolder;
extern "C" const IID IID_IMessage;
extern "C" const IID IID_IMsgStore;
extern "C" const IID IID_IMAPISession;
#endif  // __cplusplus

#endif  // RC_INVOKED
