// Resource ids of the provider: the install task's strings and ink note. Plain #defines only, so that
// both the resource compiler and the C++ code read the same numbers.
#pragma once

#define IDR_INSTALL_INK 101        // the install task's body as a Pocket Word Ink note
#define IDS_INSTALL_SUBJECT 102    // the install task's subject
#define IDS_FAILED_SUBJECT 103     // the failure message's subject
#define IDS_INSTALL_BODY 104       // the install task's body as plain text
#define IDS_FAILED_BODY 105        // the failure message's body

// The resource type of Pocket Word Ink notes.
#define RT_PWI_INK 2002
