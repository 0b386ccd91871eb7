#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace kestrel {

// A progress line on standard error for work that takes a while: shown only
// when err is the process's standard error and that is a terminal, and only
// once the work has run for half a second; redrawn at most ten times a
// second as "kestrel-cli: <what> NN%", and cleared by Finish.
class TerminalProgress {
public:
    TerminalProgress(std::ostream& err, const char* what);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // done of total units of the whole work.
    void Update(std::uint64_t done, std::uint64_t total);
    // Clears the line, if one was drawn.
    void Finish();

private:
    std::ostream& err;
    const char* what;
    bool enabled;
    bool drawn = false;
    int shownPercent = -1;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastDrawn;
};

}  // namespace kestrel
