// `qdev tasks` and `qdev messages`: the device's tasks and messages as stable text, one field a line.
// The formatting is apart from the commands so that the stores' tests can check it on real records.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "msgstore.h"
#include "qrt.h"
#include "taskstore.h"

namespace qdev {

std::string FormatTasks(const std::vector<pimstore::TaskRecord>& tasks);
int TasksCommand(const std::vector<std::string>& args);

// Every store with its folders and their messages, read from the device's message store.
bool FormatMessages(std::string* out);
int MessagesCommand(const std::vector<std::string>& args);

// Text in double quotes, UTF-8, with \\ \" \r \n \t and \xNN for other control characters, so that
// one field stays on one line whatever it holds.
inline std::string Quote(const std::u16string& text) {
  std::string utf8 = qrt::ToUtf8(text);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

inline std::string SystemTimeText(const SYSTEMTIME& st) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  return buf;
}

}  // namespace qdev
