// Send Via: the whole text of the editor handed to the device's messaging program as the body of a
// new message. The user chooses the account and the recipient there; nothing is sent from here.
#pragma once
#include "windows.h"

// Starts \Windows\tmail.exe with -body "TEXT", every double quote of the text turned into an
// apostrophe. 1 once the program was asked to start (its own failure shows nothing), -1 when the text
// is empty, -2 when there is no memory for the copy of the text or the command line; both failures
// have been shown to the user, and nothing was started.
int SendViaMessaging();
