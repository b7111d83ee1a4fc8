// `qdev reg ...`: the registry commands, through the platform's Reg* calls only. Each returns the exit
// code (0 done, 1 failed with a message on standard error, 2 wrong usage).
#pragma once
#include <string>
#include <vector>

namespace qdev {

int RegCommand(const std::vector<std::string>& args);

}  // namespace qdev
