// The Pocket Word Ink note converter shared by the editor and the sync provider. The provider's
// behaviour (wrong mark aborts, messages through WriteLog) is chosen by building with
// QUILLET_PWI_PROVIDER.
#pragma once
#include "windows.h"

// Extracts the typed text of a note as 16-bit units with CR LF paragraph ends. With out null it counts
// the units; with out given it writes them and a terminating 0 (out must hold count + 1 units) and
// returns the same count. 0: no paragraph found. The provider returns -1 for a wrong file mark; the
// editor then translates the data as ANSI text and returns one more than the units it wrote
// (terminator included).
int ConvertPwi2Txt(const BYTE* data, int size, WCHAR* out);

// Decodes one text run starting at run + *pos and ending before end. Writes its units and a
// terminating 0 when out is given; returns the number of units. *pos is left on the run's terminating
// zero byte, or at end when the data ends first.
int DecodeTextRun(WCHAR* out, const BYTE* run, int* pos, const BYTE* end);

// The element walk of ConvertPwi2Txt on its own: decodes the body's elements from the tag at byte
// pos, with the same counting and writing contract. ConvertPwi2Txt finds the first paragraph and
// continues here; tools and tests use it to look at one element sequence.
int DecodePwiElements(const BYTE* data, int size, int pos, WCHAR* out);

#ifdef QUILLET_PWI_PROVIDER
// Rewrites an open note (read and write access) as plain text in place: ANSI when every character
// fits the code page, else FF FE and UTF-16LE. The handle stays open. TRUE on success; on failure
// the file keeps its content.
BOOL ConvertPwiFileInPlace(HANDLE file);
#endif
