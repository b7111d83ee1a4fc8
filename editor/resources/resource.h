// Resource ids of the editor: soft-key bars, menus, strings and command ids. Plain #defines only, so that
// both the resource compiler and the C++ code read the same numbers.
#pragma once

// ---- Soft-key bars (RCDATA) ----
#define IDR_MAIN_BAR 101        // main window: left key relabelled at run time, right key the main menu
#define IDR_SETTINGS_BAR 111    // General Settings, File Properties
#define IDR_FONT_BAR 1100       // Select Font
#define IDR_FIND_BAR 1105       // Find Next
#define IDR_SAVEAS_BAR 1106     // Save File As
#define IDR_OPENLIST_BAR 1108   // file-open list

// ---- Menus ----
#define IDM_MAIN_MENU 101       // submenu 1 is the "Menu" pop-up of the main bar
#define IDM_SETTINGS_MENU 111
#define IDM_EDIT_POPUP_MENU 400 // submenu 0 is the Edit pop-up shown by the left key in Edit mode
#define IDM_DIALOG_MENU 45000
#define IDM_OPENLIST_MENU 45115 // also the command of the file-open list's right key

// Positions of pop-ups inside those menus.
#define MAIN_MENU_POPUP_POS 1
#define EDIT_POPUP_POS 0
#define OPENLIST_POPUP_POS 0

// ---- Strings ----
#define IDS_MENU 1000
#define IDS_DONE 1001
#define IDS_NEXT 1002
#define IDS_CANCEL 1003
#define IDS_HELP 1005
#define IDS_OPEN 1006
#define IDS_SAVE 1007
#define IDS_EXPAND 1008
#define IDS_SELECT 1009
#define IDS_FIND 1010
#define IDS_UP_FOLDER 1107
#define IDS_APP_TITLE 39901
#define IDS_MAIN_MENU 39903
#define IDS_MAIN_EXIT 39904
#define IDS_MAIN_DONE 39905
#define IDS_MAIN_MORE 39906
#define IDS_MAIN_SAVE 39907
#define IDS_MAIN_OPEN 39908
#define IDS_MAIN_SEND 39909
#define IDS_MAIN_FIND 39910
#define IDS_MAIN_SELECT 39911
#define IDS_MAIN_CANCEL 39912

// ---- Commands ----
#define IDM_OK 1                // IDOK
#define IDM_CANCEL 2            // IDCANCEL
#define IDM_MENU_KEY 506        // the main bar's right key
#define IDM_EDIT_KEY 32839      // left key in Edit mode: shows the Edit pop-up
#define IDM_LEFT_KEY 40001      // the main bar's left key (relabelled by mode)
#define IDM_INSERT_FILE 40012
#define IDM_COPY 40013
#define IDM_CUT 40014
#define IDM_PASTE 40015
#define IDM_CLEAR 40016
#define IDM_UNDO 40017
#define IDM_TIMEDATE 40018
#define IDM_WORDWRAP 40019
#define IDM_CLEAR_RECENT 40020
#define IDM_DISPLAY_FONT 40021
#define IDM_SEND_VIA 40022
#define IDM_PROPERTIES 40024
#define IDM_SETTINGS 40025
#define IDM_ABOUT 40026
#define IDM_FIND 40028
#define IDM_FIND_NEXT 40029
#define IDM_GOTO_START 40030
#define IDM_GOTO_END 40031
#define IDM_MARK 40032
#define IDM_NEW 40007
#define IDM_OPEN 40008
#define IDM_SAVE 40009
#define IDM_SAVE_AS 40010
#define IDM_SETTINGS_DONE 40050
#define IDM_SETTINGS_CANCEL 40052
#define IDM_EXIT 40072
#define IDM_DIALOG_SAVE 45001
#define IDM_HELP 45006

// Recent-file items of the File pop-up (added at run time).
#define IDM_RECENT_FIRST 39990
#define IDM_RECENT_LAST 39997

// ---- Dialogs and their controls ----
#define IDD_PROPERTIES 122         // File Properties
#define IDC_PROP_SIZE 1027
#define IDC_PROP_NAME 1028
#define IDC_PROP_LOCATION 1029
#define IDD_FIND 1700              // Find Next
#define IDC_FIND_WHAT 1701
#define IDC_FIND_DIRECTION 1702
#define IDC_FIND_MATCHCASE 1703
#define IDC_FIND_SPIN 1704           // the direction list's up-down control
#define IDD_SAVEAS 1800            // Save File As
#define IDC_SAVEAS_NAME 1216
#define IDC_SAVEAS_FOLDER 1801
#define IDC_SAVEAS_TYPE 1802
#define IDC_SAVEAS_LOCATION 1803
#define IDC_SAVEAS_FOLDER_SPIN 1804  // the up-down controls beside the three lists
#define IDC_SAVEAS_LOCATION_SPIN 1805
#define IDC_SAVEAS_TYPE_SPIN 1806
#define IDD_OPENLIST 1900          // the file-open list
#define IDC_OPENLIST_NAME 1801
#define IDC_OPENLIST_LIST 1601

// ---- Select Font: its three templates and their controls ----
#define IDD_FONT 1200              // Smartphone, normal screen
#define IDD_FONT_POCKETPC 1201     // touch-screen device
#define IDD_FONT_HIRES 1203        // Smartphone, high-resolution screen
#define IDC_FONT_SAMPLE 1211
#define IDC_FONT_SIZE 1212
#define IDC_FONT_WEIGHT 1213
#define IDC_FONT_CLEARTYPE 1214
#define IDC_FONT_STYLE 1215
#define IDC_FONT_TYPEFACE 1216
#define IDC_FONT_SIZE_SPIN 1015      // made at run time beside the size
#define IDC_FONT_TYPEFACE_SPIN 1206  // the up-down controls of the three lists
#define IDC_FONT_WEIGHT_SPIN 1207
#define IDC_FONT_STYLE_SPIN 1208
// ---- General Settings and File Associations ----
#define IDD_FILE_ASSOCIATIONS 112   // File Associations
#define IDC_ASSOC_EXTENSION 1004
#define IDD_GENERAL_SETTINGS 121    // General Settings
#define IDC_SETTINGS_TITLE_SIZE 1022
#define IDC_SETTINGS_TITLE_NAME 1023
#define IDC_SETTINGS_MARGIN 1025
#define IDC_SETTINGS_INPUT 1026
#define IDC_SETTINGS_CARD 1033
#define IDM_FILE_ASSOCIATIONS 40011 // File Associations (the Options pop-up)

// ---- Help topics: each string is the anchor of its screen in the help page ----
#define IDS_TOPIC_MAIN 101
#define IDS_TOPIC_ASSOCIATE 112
#define IDS_TOPIC_SETTINGS 121
#define IDS_TOPIC_PROPERTIES 122
#define IDS_TOPIC_FONT 1200
#define IDS_TOPIC_ABOUT 1400
#define IDS_TOPIC_FIND 1700

// ---- Soft-key bar record values ----
#define SKB_NOIMAGE 0xFFFE
#define SKB_ENABLED 0x0004      // TBSTATE_ENABLED
#define SKB_BUTTON 0x0010       // TBSTYLE_AUTOSIZE
#define SKB_DROPDOWN 0x0018     // TBSTYLE_AUTOSIZE | TBSTYLE_DROPDOWN
#define SKB_NOSUBMENU 0xFFFF

// ---- About screen ----
#define IDD_ABOUT 1400             // the About page (no controls; the picture and text are painted)
#define IDB_ABOUT_LOGO 1401        // the maker's logo, drawn transparently at the bottom right
#define IDB_ABOUT_BACKGROUND 1402  // stretched over the whole page
#define IDB_ABOUT_BAR 1404         // the bottom bar, stretched over the page's width
#define IDR_ABOUT_BAR 1103         // soft keys: Next, Menu
#define IDM_ABOUT_MENU 45005       // also the command of the right key
#define ABOUT_POPUP_POS 0
#define IDM_ABOUT_DONE 45001       // the left key once every page has been seen
#define IDM_ABOUT_NEXT 45002
#define IDM_ABOUT_WEBSITE 45007
#define IDS_ABOUT_MOBILE_SITE 1507
#define IDS_ABOUT_FAILED 1508
#define IDS_ABOUT_NOTICE 1509
#define IDS_ABOUT_SUPPORT 1511
#define IDS_ABOUT_WEBSITE 1512
#define IDS_VERSION 39902
