#pragma once

#include <string_view>

namespace kestrel {

// The name kestrel-cli gives itself in every message, usage and version line.
inline constexpr std::string_view kProgram = "kestrel-cli";

// Exit statuses of kestrel-cli.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitOperationFailed = 1;  // the operation did not end Done
inline constexpr int kExitUsage = 2;            // bad command line or rejected value

}  // namespace kestrel
