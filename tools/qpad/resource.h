// Resource identifiers of qpad.
#pragma once
#define IDB_QPAD 100
#define IDM_QPAD 100
#define IDC_MODE 40001
#define IDC_EXIT 40002
#define IDS_MODE 1000
#define IDS_EXIT 1001
#define IDS_TITLE 1002
