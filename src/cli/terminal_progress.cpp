/*
 * Keeps one self-overwriting progress line on standard error. The constructor decides once whether
 * to draw. Update rewrites the line only when enough time has passed and the percentage has
 * changed. Finish, which the destructor also runs, erases the line.
 */
#include "cli/terminal_progress.h"

#include <unistd.h>

#include <iostream>

namespace kestrel {

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

TerminalProgress::TerminalProgress(std::ostream& err, const char* what)
    : err(err),
      what(what),
      enabled(&err == &std::cerr && ::isatty(STDERR_FILENO) == 1),
      started(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
    Finish();
}

void TerminalProgress::Update(std::uint64_t done, std::uint64_t total) {
    if (!enabled || total == 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - started < kQuietStart || (drawn && now - lastDrawn < kRedrawEvery)) {
        return;
    }
    // done is clamped to total so the value stays at most 100; for example, 3 of 8 gives 300 / 8 =
    // 37.
    const int percent = static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
    if (percent == shownPercent) {
        return;
    }
    shownPercent = percent;
    lastDrawn = now;
    drawn = true;
    err << "\rkestrel-cli: " << what << ' ' << percent << "%\x1b[K" << std::flush;
}

void TerminalProgress::Finish() {
    if (drawn) {
        err << "\r\x1b[K" << std::flush;
        drawn = false;
    }
}

}  // namespace kestrel
