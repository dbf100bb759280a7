// The sweep command of dctlab-cli.
#pragma once

#include "command_arguments.h"

#include <string_view>
#include <vector>

// The sweep's usage lines and its help paragraph.
extern const char* const kSweepUsage;
extern const char* const kSweepHelp;

// Runs `dctlab-cli sweep ...` (args[0] is "sweep") and returns the exit status.
// Throws UsageError for bad usage and dctlab::Error when the sweep cannot go on at all.
int RunSweepCommand(const std::vector<std::string_view>& args);
