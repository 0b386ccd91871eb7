#include <gtest/gtest.h>
#include <stdlib.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "io/binary_file.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

// What a file system call throws in place of going ahead: stands for any
// failure that the code below a command does not turn into an outcome.
enum class Escape { Logic, Allocation, Foreign };

// Thrown at the first read, where the code is ready for a failure, unlike
// at an open, which cannot fail by throwing.
int ThrowAtRead(void* context, seam::FileCall call, const std::string&) {
    if (call != seam::FileCall::Read) {
        return 0;
    }
    switch (*static_cast<Escape*>(context)) {
        case Escape::Logic:
            throw std::logic_error("an escaped failure");
        case Escape::Allocation:
            throw std::bad_alloc();
        case Escape::Foreign:
            throw 42;
    }
    return 0;
}

class ErrorBarrierTest : public ::testing::Test {
protected:
    ErrorBarrierTest() {
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        const std::vector<std::string> sample = {"make-sample", dir.File("w"), "--size", "64x64"};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunCli(sample, out, err), kExitSuccess) << err.str();
    }
    ~ErrorBarrierTest() override {
        seam::SetFileFaultHook(nullptr, nullptr);
        ::unsetenv("XDG_STATE_HOME");
    }

    test::TempDir dir;
};

// Whatever escapes a command ends in one message and status 1, never in
// std::terminate.
TEST_F(ErrorBarrierTest, AFailureEscapingACommandEndsInItsMessageAndStatusOne) {
    const std::string map = dir.File("w/map0.mul");
    const std::vector<std::string> transplant = {
        "transplant", "--from",  dir.File("w"), "--to",    dir.File("w"),
        "--min-x",    "0",       "--max-x",     "7",       "--min-y",
        "0",          "--max-y", "7",           "--off-x", "8",
        "--off-y",    "8",       "--off-z",     "0"};
    std::vector<std::string> transplantPreview = transplant;
    transplantPreview.insert(transplantPreview.end(), {"--preview", dir.File("t.png")});
    const struct {
        std::vector<std::string> arguments;
        std::string prefix;  // how the command names itself in its messages
    } commands[] = {
        {{"copy-map", "--source-map", map, "--dest-map", map, "--off-x", "20"}, ""},
        {transplant, ""},
        {transplantPreview, "transplant --preview: "},
    };
    const struct {
        Escape escape;
        std::string message;
    } escapes[] = {
        {Escape::Logic, "an escaped failure"},
        {Escape::Allocation, "Out of memory."},
        {Escape::Foreign, "an unexpected failure stopped the command."},
    };
    for (const auto& escape : escapes) {
        for (const auto& [arguments, prefix] : commands) {
            SCOPED_TRACE(arguments.front() + ": " + escape.message);
            Escape thrown = escape.escape;
            seam::SetFileFaultHook(&ThrowAtRead, &thrown);
            std::ostringstream out;
            std::ostringstream err;
            int status = -1;
            EXPECT_NO_THROW(status = RunCli(arguments, out, err));
            seam::SetFileFaultHook(nullptr, nullptr);
            EXPECT_EQ(status, kExitOperationFailed);
            EXPECT_EQ(err.str(), "kestrel-cli: " + prefix + escape.message + "\n");
        }
    }
}

}  // namespace
}  // namespace kestrel
