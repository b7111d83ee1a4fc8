// The device's message store service (cemapi): starting and ending a session, the store's memory
// allocator, and the device's own store properties. Types and interfaces are in mapidefs.h, the
// common property tags in mapitags.h.
//
// The device keeps its stores in one database shared by every process of the device. It always
// has an "ActiveSync" store and an "SMS" store, each with the standard folders Inbox, Outbox,
// Sent Items, Deleted Items and Drafts; they are made on first use.
#pragma once
#include "mapidefs.h"
#include "mapitags.h"

#ifndef RC_INVOKED

// Entry identifiers of a store's standard folders, read from the store with GetProps.
#define PR_CE_IPM_DRAFTS_ENTRYID PROP_TAG(PT_BINARY, 0x8104)
#define PR_CE_IPM_INBOX_ENTRYID PROP_TAG(PT_BINARY, 0x8106)
// A message property the system sets (to 1) on the messages it leaves for the user. The store
// keeps and lists it without giving it a meaning of its own.
#define PR_CE_MESSAGE_MARK PROP_TAG(PT_LONG, 0x8118)

// PR_MSG_STATUS bits the device uses.
#define MSGSTATUS_RECTYPE_SMTP ((ULONG)0x00020000)

#ifdef __cplusplus
// Every MAPIInitialize is matched by one MAPIUninitialize; sessions need an initialised service.
QRT_EXTERN_C HRESULT MAPIInitialize(LPVOID lpMapiInit);
QRT_EXTERN_C void MAPIUninitialize(void);
// The device has one profile: the name, password and UI flags are accepted and not used.
QRT_EXTERN_C HRESULT MAPILogonEx(ULONG_PTR ulUIParam, LPTSTR lpszProfileName, LPTSTR lpszPassword, FLAGS flFlags,
                                 LPMAPISESSION* lppSession);
#endif
// Buffers the store hands out. MAPIAllocateMore ties a buffer to a parent one: freeing the parent
// with MAPIFreeBuffer frees the whole chain.
QRT_EXTERN_C SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer);
QRT_EXTERN_C SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
QRT_EXTERN_C ULONG MAPIFreeBuffer(LPVOID lpBuffer);
// Frees a row set from QueryRows: each row's property values, then the set.
QRT_EXTERN_C void FreeProws(LPSRowSet lpRows);

#endif  // RC_INVOKED
