// How replhost names notes: the first packet of a note as the provider sends and receives it, the
// desktop-relative names derived from it, which desktop files take part, and conflict copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wintypes.h"

namespace replhost {

// The first packet of a note sent by the provider: 4 flag bytes, the UTF-16LE name with its 0, one
// more 16-bit 0 for ".pwi" and ".txt" names, then the note's bytes. False (with the reason) when the
// name is not terminated inside the packet or the packet is shorter than its header.
bool ParseFirstPacket(const BYTE* data, size_t size, std::u16string& name, size_t& headerSize, std::string* why);

// The header replhost puts in front of the first packet of a note it sends: 80 00 00 00, the name
// in UTF-16LE and its terminating 0.
std::vector<BYTE> FirstPacketHeader(const std::u16string& packetName);

// A note's name on the desktop side ("Work/b.pwi") from the name in a packet ("Work\b.pwi"). Refused,
// with the reason, when it could land outside the desktop folder or would not take part in the next
// session (absolute, "..", ".", empty or hidden parts, drive letters, control characters, an
// extension that is not synced, text that has no exact UTF-8 form, a backslash inside a part).
bool DesktopNameFromPacket(const std::u16string& packetName, std::string& name, std::string* why);

// The same checks on a desktop name given in UTF-8 with "/" separators.
bool IsSafeDesktopName(const std::string& name, std::string* why);

// The packet name for a desktop name: "/" becomes "\". False when the name has no exact UTF-16 form.
bool PacketNameFromDesktop(const std::string& name, std::u16string& packetName);

// A regular file of the desktop folder takes part when its name ends, ignoring case, in one of the
// extensions the provider can sync: ".pwi", ".wav" or ".txt", and is longer than that.
bool IsSyncedFileName(const std::string& fileName);

// The note types the device syncs now (its "PwiSync", "TxtSync" and "WavSync" settings). A desktop
// file of another type is neither sent nor taken for deleted.
struct NoteTypes {
  bool pwi = true, txt = false, wav = true;
  bool Syncs(const std::string& name) const;
};

// A name folded as the device compares names (its _wcslwr / _wcsicmp rule): two desktop names with
// the same fold stand for one device note.
std::string FoldName(const std::string& name);

// "a.pwi" -> "a (desktop conflict).pwi"; n > 1 gives "a (desktop conflict n).pwi". Only the last
// part of the name changes: "Work/b.pwi" -> "Work/b (desktop conflict).pwi".
std::string ConflictName(const std::string& name, int n = 1);

// 64-bit FNV-1a of a note's bytes: enough, together with the size, to tell an edited note.
uint64_t ContentHash(const void* data, size_t size);

}  // namespace replhost
