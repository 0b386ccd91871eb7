#pragma once

// Spreads drawing work over the two cores the tool is expected to have.

#include <cstdint>
#include <exception>
#include <thread>

namespace kestrel {

// Work smaller than this many pixels stays on the calling thread: starting a
// thread costs more than it saves.
inline constexpr std::int64_t kThreadedPixels = std::int64_t{1} << 18;

// Runs own on the calling thread and other on a second one at once, and
// returns when both have ended. An exception that either throws reaches the
// caller then; when both throw, own's goes.
template <typename Own, typename Other>
void RunBoth(const Own& own, const Other& other) {
    std::exception_ptr helperFailure;
    std::thread helper([&] {
        try {
            other();
        } catch (...) {
            helperFailure = std::current_exception();
        }
    });
    std::exception_ptr ownFailure;
    try {
        own();
    } catch (...) {
        ownFailure = std::current_exception();
    }
    helper.join();
    if (ownFailure) {
        std::rethrow_exception(ownFailure);
    }
    if (helperFailure) {
        std::rethrow_exception(helperFailure);
    }
}

// Runs work(firstRow, endRow) over rows 0 .. rows - 1, in two halves on two
// threads when pixels (the work's size) is large enough to pay for the second
// one. work must be safe to run on two disjoint ranges at once. An exception
// that work throws (std::bad_alloc, a read error) reaches the caller once both
// halves have ended; when both throw, the first half's goes.
template <typename Work>
void SplitRows(int rows, std::int64_t pixels, const Work& work) {
    if (pixels < kThreadedPixels || rows < 2) {
        work(0, rows);
        return;
    }
    const int middle = rows / 2;
    RunBoth([&] { work(0, middle); }, [&] { work(middle, rows); });
}

}  // namespace kestrel
