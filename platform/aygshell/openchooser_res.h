// Resource ids of the shell's own file chooser (openchooser.rc).
#pragma once

#define IDD_CHOOSER_OPEN 100   // the list of folders and files
#define IDD_CHOOSER_SAVE 101   // a name box over the same list
#define IDC_CHOOSER_LIST 1000
#define IDC_CHOOSER_NAME 1001
#define IDR_CHOOSER_OPEN_BAR 200
#define IDR_CHOOSER_SAVE_BAR 201
#define IDM_CHOOSER_MENU 300

#define IDS_CHOOSER_SELECT 400
#define IDS_CHOOSER_CANCEL 401
#define IDS_CHOOSER_SAVE 402
#define IDS_CHOOSER_OPEN_TITLE 403
#define IDS_CHOOSER_SAVE_TITLE 404
