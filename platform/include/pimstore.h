// The personal-information object model of the device (pimstore): the application object and task
// items, reached through the component object runtime (objbase.h). Only tasks are kept by this
// runtime; the other item kinds are declared so that calls naming them fail cleanly.
#pragma once
#include "objbase.h"
#include "winbase.h"

#ifndef RC_INVOKED

// Item kinds for IPOutlookApp::CreateItem.
enum OlItemType { olAppointmentItem = 1, olContactItem = 2, olTaskItem = 3, olCityItem = 102 };

// Folders for IPOutlookApp::GetDefaultFolder.
enum OlDefaultFolders {
  olFolderCalendar = 9,
  olFolderContacts = 10,
  olFolderTasks = 13,
  olFolderCities = 101,
  olFolderInfrared = 102
};

enum OlImportance { olImportanceLow = 0, olImportanceNormal = 1, olImportanceHigh = 2 };

enum OlSensitivity { olNormal = 0, olPersonal = 1, olPrivate = 2, olConfidential = 3 };

// How a reminder makes itself known; a combination of these bits.
enum OlReminderOptions { olLED = 1, olVibrate = 2, olDialog = 4, olSound = 8, olRepeat = 16 };

// A date property that was never set (1 January 4501).
#define DATE_NONE ((DATE)949998.0)

#ifdef __cplusplus
struct IFolder;
struct ICity;
struct ITimeZone;
struct IRecurrencePattern;
struct _TIME_ZONE_INFORMATION;

// The application object: the root of the model. Items can only be made between Logon and Logoff.
struct IPOutlookApp : public IDispatch {
  STDMETHOD(Logon)(long hWnd) PURE;
  STDMETHOD(Logoff)() PURE;
  STDMETHOD(get_Version)(BSTR* pVerMajor) PURE;
  STDMETHOD(GetDefaultFolder)(int olFolder, IFolder** ppIFolder) PURE;
  STDMETHOD(CreateItem)(int olItemType, IDispatch** ppPOOMItem) PURE;
  STDMETHOD(GetItemFromOid)(long oid, IDispatch** ppPOOMItem) PURE;
  STDMETHOD(get_HomeCity)(ICity** ppHomeCity) PURE;
  STDMETHOD(put_HomeCity)(ICity* pHomeCity) PURE;
  STDMETHOD(get_VisitingCity)(ICity** ppVisitingCity) PURE;
  STDMETHOD(put_VisitingCity)(ICity* pVisitingCity) PURE;
  STDMETHOD(get_CurrentCityIndex)(long* pIndex) PURE;
  STDMETHOD(put_CurrentCityIndex)(long lIndex) PURE;
  STDMETHOD(ReceiveFromInfrared)() PURE;
  STDMETHOD(get_OutlookCompatible)(VARIANT_BOOL* pfCompat) PURE;
  STDMETHOD(GetTimeZoneFromIndex)(int cTimezone, ITimeZone** ppTz) PURE;
  STDMETHOD(GetTimeZoneInformationFromIndex)(int cTimezone, _TIME_ZONE_INFORMATION* pTzInfo) PURE;
  STDMETHOD(get_Application)(IPOutlookApp** polApp) PURE;
  STDMETHOD(SysFreeString)(BSTR bstr) PURE;
  STDMETHOD(VariantTimeToSystemTime)(DATE date, SYSTEMTIME* pst) PURE;
  STDMETHOD(SystemTimeToVariantTime)(SYSTEMTIME* pst, DATE* pdate) PURE;
};

// A task. Properties live on the item until Save writes them to the store; Delete removes a saved
// task. get_Oid is 0 until the first Save.
struct ITask : public IDispatch {
  STDMETHOD(GetRecurrencePattern)(IRecurrencePattern** ppRecPattern) PURE;
  STDMETHOD(get_Subject)(BSTR* pbstrSubject) PURE;
  STDMETHOD(get_Categories)(BSTR* pbstrCategories) PURE;
  STDMETHOD(get_StartDate)(DATE* pst) PURE;
  STDMETHOD(get_DueDate)(DATE* pdue) PURE;
  STDMETHOD(get_DateCompleted)(DATE* pdc) PURE;
  STDMETHOD(get_Importance)(long* pImportance) PURE;
  STDMETHOD(get_Complete)(VARIANT_BOOL* pfCompleted) PURE;
  STDMETHOD(get_IsRecurring)(VARIANT_BOOL* pfIsRecurring) PURE;
  STDMETHOD(get_TeamTask)(VARIANT_BOOL* pfTeamTask) PURE;
  STDMETHOD(get_Sensitivity)(long* plSensitivity) PURE;
  STDMETHOD(get_ReminderSet)(VARIANT_BOOL* pfReminderSet) PURE;
  STDMETHOD(get_ReminderSoundFile)(BSTR* pbstrSoundFile) PURE;
  STDMETHOD(get_ReminderTime)(DATE* pdate) PURE;
  STDMETHOD(get_ReminderOptions)(long* plOptions) PURE;
  STDMETHOD(get_Body)(BSTR* pbstrBody) PURE;
  STDMETHOD(get_Oid)(long* poid) PURE;
  STDMETHOD(put_Subject)(BSTR bstrSubject) PURE;
  STDMETHOD(put_Categories)(BSTR bstrCategories) PURE;
  STDMETHOD(put_StartDate)(DATE st) PURE;
  STDMETHOD(put_DueDate)(DATE due) PURE;
  STDMETHOD(put_Importance)(long lImportance) PURE;
  STDMETHOD(put_Complete)(VARIANT_BOOL fCompleted) PURE;
  STDMETHOD(put_TeamTask)(VARIANT_BOOL fTeamTask) PURE;
  STDMETHOD(put_Sensitivity)(long lSensitivity) PURE;
  STDMETHOD(put_ReminderSet)(VARIANT_BOOL fReminderSet) PURE;
  STDMETHOD(put_ReminderSoundFile)(BSTR bstrSoundFile) PURE;
  STDMETHOD(put_ReminderTime)(DATE date) PURE;
  STDMETHOD(put_ReminderOptions)(long lOptions) PURE;
  STDMETHOD(put_Body)(BSTR bstrBody) PURE;
  STDMETHOD(Save)() PURE;
  STDMETHOD(Delete)() PURE;
  STDMETHOD(SkipRecurrence)() PURE;
  STDMETHOD(ClearRecurrencePattern)() PURE;
  STDMETHOD(Copy)(ITask** ppolCopy) PURE;
  STDMETHOD(Display)() PURE;
  // The ink body: the bytes of an ink note document. get_BodyInk hands out a copy the caller frees
  // with LocalFree (lpb), as it frees any buffer the platform allocates for it.
  STDMETHOD(get_BodyInk)(CEBLOB* pcebl) PURE;
  STDMETHOD(put_BodyInk)(CEBLOB* pcebl) PURE;
  STDMETHOD(get_Application)(IPOutlookApp** polApp) PURE;
};

extern "C" const CLSID CLSID_Application;
extern "C" const IID IID_IPOutlookApp;
extern "C" const IID IID_ITask;
#endif  // __cplusplus

#endif  // RC_INVOKED
