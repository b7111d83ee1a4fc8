// The device platform as the system's code sees it.
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "winbase.h"
#include "winnls.h"
#include "winreg.h"
#include "winuser.h"
#include "wingdi.h"
#include "wcs16.h"
#include "shellapi.h"
#include "commdlg.h"
