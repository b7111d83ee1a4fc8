// The editor program's entry point and its single-instance check.
#pragma once
#include "windows.h"

// The document path from a command line holding one path in double quotes: the text from the second
// character up to the second double quote (which is overwritten). An empty line leaves the path.
void TakeCommandLinePath(LPWSTR commandLine);
// Makes this process the device's only editor, or hands `path` to the running one and brings it
// forward (found then set). 0 on success, E_FAIL when the check gives up.
HRESULT FindRunningInstance(LPCWSTR className, LPCWSTR path, BOOL* found);
int WINAPI QuilletWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
