// Resource ids shared by launcher.rc and the launcher's code.
#pragma once

#define IDI_LAUNCHER 1

#define IDD_PROGRESS 101
#define IDD_FILE_EXISTS 102

#define IDC_GAUGE 1000
#define IDC_TEXT 1001
// The answers of "File Exists" (IDC_NO would be a cursor of winuser.h).
#define IDC_ANSWER_ALL 1002
#define IDC_ANSWER_YES 1003
#define IDC_ANSWER_NO 1004

#define IDS_PRODUCT_NAME 1
#define IDS_PRODUCT_VENDOR 2
#define IDS_PRODUCT_VERSION 3
#define IDS_FILE_LAUNCHER 16
#define IDS_FILE_MARKER 17
#define IDS_FILE_SETUP 18
