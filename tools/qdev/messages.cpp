// `qdev messages`: the device's message stores, their folders and the messages in each.
#include <cinttypes>
#include <cstdio>

#include "pimlist.h"

namespace qdev {
namespace {

std::string FileTimeText(int64_t value) {
  FILETIME ft;
  // The 64-bit count is split into the two halves of a FILETIME: 0x0000000100000002 gives low 2
  // and high 1. The cast to unsigned keeps the shift from copying a sign bit.
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
  SYSTEMTIME st;
  // FileTimeToSystemTime refuses values with the top bit set, so a negative count is shown as
  // "invalid".
  if (!FileTimeToSystemTime(&ft, &st)) return "invalid";
  return SystemTimeText(st) + " UTC";
}

// Keeps the low 32 bits, so -1 is shown as 0xffffffff. The ten characters and the terminator fit
// the buffer.
std::string Hex32(int64_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08" PRIx32, static_cast<uint32_t>(v));
  return buf;
}

// A value by its type: numbers in decimal, texts quoted, times as UTC, bytes in hex.
std::string ValueText(const cemapi::Prop& p) {
  // The type held in the tag decides which field of the property is read: i for integers and
  // times, r for floating point, bytes for 8-bit text and raw data.
  switch (PROP_TYPE(p.tag)) {
    case PT_I2: case PT_LONG: case PT_BOOLEAN: case PT_I8: case PT_CURRENCY:
      return std::to_string(p.i);
    case PT_ERROR:
      return "error " + Hex32(p.i);
    case PT_SYSTIME:
      return FileTimeText(p.i);
    case PT_R4: case PT_DOUBLE: case PT_APPTIME: {
      char buf[40];
      // Seventeen significant digits are enough to read back the same double, at the price of
      // output such as 0.10000000000000001 for 0.1.
      snprintf(buf, sizeof buf, "%.17g", p.r);
      return buf;
    }
    case PT_UNICODE:
      return Quote(cemapi::PropText(p));
    case PT_STRING8:
      // The 8-bit text is decoded as UTF-8, not by a code page.
      return Quote(qrt::FromUtf8(std::string(p.bytes.begin(), p.bytes.end())));
    default: {
      std::string out = "hex";
      // Room for a space, two hex digits and the terminator. The bytes 01 ff come out as "hex 01
      // ff", and an empty value as "hex" alone.
      char b[4];
      for (BYTE c : p.bytes) {
        snprintf(b, sizeof b, " %02x", c);
        out += b;
      }
      return out;
    }
  }
}

std::string TextOf(const std::vector<cemapi::Prop>& props, ULONG tag) {
  const cemapi::Prop* p = cemapi::FindProp(props, tag);
  // A missing property and one of another type both give an empty pair of quotes, so the line
  // keeps its shape.
  return p && PROP_TYPE(p->tag) == PT_UNICODE ? Quote(cemapi::PropText(*p)) : "\"\"";
}

// Appends to out without clearing it, which lets FormatMessages build the listing message by
// message. Named fields come first in a fixed order, then the remaining properties in stored
// order.
void Message(const cemapi::MessageRecord& m, std::string* out) {
  const std::string in = "      ";
  *out += "    message " + std::to_string(m.id) + "\n";
  *out += in + "subject: " + TextOf(m.props, PR_SUBJECT_W) + "\n";
  for (const cemapi::Recipient& r : m.recipients) {
    const cemapi::Prop* type = cemapi::FindProp(r.props, PR_RECIPIENT_TYPE);
    *out += in + "recipient: type " + (type ? std::to_string(type->i) : std::string("none")) + ", address type " +
            TextOf(r.props, PR_ADDRTYPE_W) + ", address " + TextOf(r.props, PR_EMAIL_ADDRESS_W) + ", name " +
            TextOf(r.props, PR_DISPLAY_NAME_W) + "\n";
  }
  // These pointers are null when the message lacks the property; the lines below then say "none".
  const cemapi::Prop* status = cemapi::FindProp(m.props, PR_MSG_STATUS);
  const cemapi::Prop* flags = cemapi::FindProp(m.props, PR_MESSAGE_FLAGS);
  const cemapi::Prop* delivered = cemapi::FindProp(m.props, PR_MESSAGE_DELIVERY_TIME);
  *out += in + "status: " + (status ? Hex32(status->i) : std::string("none")) + "\n";
  *out += in + "flags: " + (flags ? Hex32(flags->i) : std::string("none")) + "\n";
  *out += in + "submitted: " + (m.submitted ? "1" : "0") + "\n";
  *out += in + "delivered: " + (delivered ? ValueText(*delivered) : std::string("none")) + "\n";
  // Unlike the fields above, a missing body leaves out its line altogether.
  if (const cemapi::Prop* body = cemapi::FindProp(m.props, PR_BODY_W)) *out += in + "body: " + ValueText(*body) + "\n";
  // Whatever else the message holds, by property tag.
  for (const cemapi::Prop& p : m.props) {
    // The id is the tag without its type, so the fields handled above are skipped here whatever
    // type they are stored with.
    ULONG id = PROP_ID(p.tag);
    if (id == PROP_ID(PR_SUBJECT_W) || id == PROP_ID(PR_MSG_STATUS) || id == PROP_ID(PR_MESSAGE_FLAGS) ||
        id == PROP_ID(PR_MESSAGE_DELIVERY_TIME) || id == PROP_ID(PR_BODY_W))
      continue;
    *out += in + "property " + Hex32(p.tag) + ": " + ValueText(p) + "\n";
  }
}

}  // namespace

// Walks stores, folders and messages in nested loops. On false, out may hold a partial listing,
// which the caller must not use.
bool FormatMessages(std::string* out) {
  out->clear();
  // Listing is a first use like any other: a device that has no stores yet gets its standard ones.
  if (!cemapi::EnsureStores()) return false;
  std::vector<cemapi::StoreRecord> stores;
  if (!cemapi::ListStores(&stores)) return false;
  for (const cemapi::StoreRecord& s : stores) {
    *out += "store " + Quote(s.name) + "\n";
    std::vector<cemapi::FolderRecord> folders;
    if (!cemapi::ListFolders(s.id, &folders)) return false;
    for (const cemapi::FolderRecord& f : folders) {
      *out += "  folder " + Quote(f.name) + "\n";
      std::vector<int64_t> ids;
      if (!cemapi::ListMessages(f.id, &ids)) return false;
      for (int64_t id : ids) {
        // A fresh record for each message, so nothing from the previous one can carry over.
        cemapi::MessageRecord m;
        if (cemapi::LoadMessage(id, &m) != S_OK) continue;  // removed meanwhile by another process
        Message(m, out);
      }
    }
  }
  return true;
}

int MessagesCommand(const std::vector<std::string>& args) {
  if (!args.empty()) {
    fprintf(stderr, "qdev: messages takes nothing more\n");
    return 2;
  }
  // The listing is completed in memory before printing, so a failure halfway through the stores
  // puts nothing on standard output.
  std::string text;
  if (!FormatMessages(&text)) {
    fprintf(stderr, "qdev: the device's message store (\\.device\\pim.db) cannot be read\n");
    return 1;
  }
  // Success needs both the full count and a working flush, because a write error may surface only
  // when the buffer is emptied.
  return fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace qdev
