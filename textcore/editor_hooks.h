// What a save asks of the editor program around it. The editor defines these (the recent-files list
// and the title bar); programs without either link textcore_standalone instead.
#pragma once
#include "mystring.h"

// Moves the file to the front of the recent-files list and writes the list out.
int PushRecent(const CMyString& name, const CMyString& location, int keepSelection);
// Refreshes the main window's title after a change of the document.
void UpdateTitle();
