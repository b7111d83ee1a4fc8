// The programs a test's code starts, as the transcript's `start` lines; host openers are only
// recorded meanwhile, never run.
#pragma once
#include <string>
#include <vector>

#include "qrt.h"

namespace edtest {

class StartLog {
 public:
  StartLog() {
    qrt::SetHeadlessRun(true);
    qrt::SetTranscriptSink([this](const std::string& line) {
      if (line.rfind("start ", 0) == 0) lines.push_back(line);
    });
  }
  ~StartLog() {
    qrt::SetTranscriptSink(nullptr);
    qrt::SetHeadlessRun(false);
  }
  StartLog(const StartLog&) = delete;
  StartLog& operator=(const StartLog&) = delete;
  std::vector<std::string> lines;
};

}  // namespace edtest
