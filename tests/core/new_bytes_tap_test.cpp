// The crc32 of a change's new bytes, taken from the writes as they happen,
// must be what reading the file back gives; where the writes cannot tell it
// (bytes written twice, regions left out, a cut below what was written), the
// tap must say so rather than give a wrong one.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/binary_file.h"
#include "journal/journal_format.h"
#include "journal/new_bytes_tap.h"
#include "support/temp_dir.h"

namespace kestrel {
namespace {

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct TapStep {
    enum Kind { Write, Cut } kind;
    std::uint64_t offset;  // Write: where; Cut: the new length
    std::uint64_t count;   // Write: how many bytes
};

struct TapCase {
    const char* name;
    std::uint64_t originalLength;
    Ranges ranges;  // as protected, in journal order
    std::vector<TapStep> steps;
    bool toldByTap;  // whether the writes tell the crc without a read-back
};

TEST(NewBytesTapTest, GivesTheReadBackCrcOrNothing) {
    const TapCase cases[] = {
        {"one write over one range", 4096, {{100, 1000}}, {{TapStep::Write, 100, 1000}}, true},
        {"ranges written back to front in pieces",
         4096,
         {{0, 512}, {2048, 1024}},
         {{TapStep::Write, 2560, 512}, {TapStep::Write, 2048, 512}, {TapStep::Write, 0, 512}},
         true},
        {"a grown file: a range and the new tail",
         1000,
         {{900, 100}},
         {{TapStep::Write, 900, 100}, {TapStep::Write, 1000, 300}, {TapStep::Write, 1300, 200}},
         true},
        {"cut after the writes, where the old file went on",
         4096,
         {{0, 4096}},
         {{TapStep::Write, 0, 3000}, {TapStep::Cut, 3000, 0}},
         true},
        {"bytes written twice", 4096, {{0, 1000}},
         {{TapStep::Write, 0, 1000}, {TapStep::Write, 500, 100}}, false},
        {"a range not wholly written", 4096, {{0, 1000}}, {{TapStep::Write, 0, 900}}, false},
        {"a write across two ranges kept apart",
         4096,
         {{1000, 1000}, {0, 1000}},
         {{TapStep::Write, 0, 2000}},
         false},
        {"cut below the writes and grown again",
         4096,
         {{0, 4096}},
         {{TapStep::Write, 0, 4096}, {TapStep::Cut, 1000, 0}, {TapStep::Cut, 4096, 0}},
         false},
        {"a write outside the ranges", 4096, {{0, 100}},
         {{TapStep::Write, 0, 100}, {TapStep::Write, 200, 10}}, false},
    };
    std::uint8_t next = 1;
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        BinaryFile file;
        ASSERT_TRUE(file.Open(dir.File("f"), BinaryFile::Mode::CreateReadWrite));
        file.Write(std::vector<std::uint8_t>(c.originalLength, 0xEE).data(), c.originalLength);
        NewBytesTap tap;
        file.SetWriteTap(&tap);
        for (const TapStep& step : c.steps) {
            if (step.kind == TapStep::Cut) {
                file.Truncate(step.offset);
                continue;
            }
            std::vector<std::uint8_t> bytes(step.count);
            for (std::uint8_t& byte : bytes) {
                byte = next;
                next = static_cast<std::uint8_t>(next * 5 + 3);
            }
            file.Seek(static_cast<std::int64_t>(step.offset));
            file.Write(bytes.data(), bytes.size());
        }
        file.SetWriteTap(nullptr);
        const std::uint64_t newLength = file.Length();
        const std::optional<std::uint32_t> told = tap.Crc(c.ranges, c.originalLength, newLength);
        ASSERT_EQ(told.has_value(), c.toldByTap);
        if (told) {
            EXPECT_EQ(*told, journal::NewBytesCrc(file, c.ranges, c.originalLength, newLength));
        }
    }
}

}  // namespace
}  // namespace kestrel
