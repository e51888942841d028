// Reading the server's log from its end back to the run's start: exact texts of the form the
// server writes ("\n\nhost TAB time\n\tmessage\n"), read in tiny blocks so that lines are split
// across block boundaries in every way.

#include "ServerLogTail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fbaccess;

namespace {

const TLogTime kStart{2026, 12, 10, 11, 26, 3};

// Entries stamped well before the run (past the margin), just before it (inside the margin),
// and during it.
const std::string kOld1 = "\n\nvm\tThu Dec 10 11:20:00 2026\n\tDatabase: /a.fdb\n\tValidation started\n";
const std::string kOld2 =
    "\n\nvm\tThu Dec 10 11:24:59 2026\n\tDatabase: /a.fdb\n\tValidation finished: 0 errors, 0 warnings, 0 fixed\n";
const std::string kNear = "\n\nvm\tThu Dec 10 11:25:30 2026\n\tINET/inet_error: read errno = 104\n";
const std::string kRun1 = "\n\nvm\tThu Dec 10 11:26:03 2026\n\tDatabase: /a.fdb\n\tValidation started\n";
const std::string kRun2 =
    "\n\nvm\tThu Dec 10 11:26:04 2026\n\tDatabase: /a.fdb\n\tError: Page 12 wrong type (expected data 5 encountered "
    "0)\n";
const std::string kRun3 =
    "\n\nvm\tThu Dec 10 11:26:04 2026\n\tDatabase: /a.fdb\n\tValidation finished: 1 errors, 0 warnings, 0 fixed\n";

// A file held in memory; after `shrinkAfter` reads it ends at `shrinkTo`, as a file truncated
// while it is read.
struct MemoryFile {
    std::string bytes;
    std::size_t shrinkTo = std::string::npos;
    int shrinkAfter = 0;
    int reads = 0;

    TLogReadAt Reader() {
        return [this](std::uint64_t offset, std::size_t length, std::string& out) {
            const std::size_t end =
                std::min<std::size_t>(bytes.size(), reads++ >= shrinkAfter ? shrinkTo : bytes.size());
            if (offset >= end) return false;
            out = bytes.substr(static_cast<std::size_t>(offset), length);
            if (offset + out.size() > end) out.resize(end - static_cast<std::size_t>(offset));
            return out.size() == length;
        };
    }
};

std::optional<std::string> Tail(MemoryFile& file, std::size_t block) {
    return ReadLogTail(file.bytes.size(), file.Reader(), kStart, block);
}

struct TailCase {
    const char* why;
    std::string log;
    std::string expected;  // the tail's exact bytes
};

TEST(ServerLogTail, TheTailStartsAtTheLastEntryOlderThanTheRunByTheMarginWhateverTheBlockSize) {
    const std::string run = kRun1 + kRun2 + kRun3;
    const TailCase cases[] = {
        {"older entries, then the run", kOld1 + kOld2 + run,
         "vm\tThu Dec 10 11:24:59 2026\n\tDatabase: /a.fdb\n"
         "\tValidation finished: 0 errors, 0 warnings, 0 fixed\n" +
             run},
        {"an entry inside the margin is kept with the one before it", kOld1 + kOld2 + kNear + run,
         kOld2.substr(2) + kNear + run},
        {"no older entry: the whole file", kNear + run, kNear + run},
        {"only the run", run, run},
        {"a log without any line of this run: its last older entry", kOld1 + kOld2, kOld2.substr(2)},
        {"an empty log", "", ""},
        {"a last line without its line feed", kOld2 + kRun1 + "\n\nvm\tThu Dec 10 11:26:0",
         kOld2.substr(2) + kRun1 + "\n\nvm\tThu Dec 10 11:26:0"},
        {"an older stamp in a message line is not a header",
         kOld2 + "\n\nvm\tThu Dec 10 11:26:03 2026\n\tDatabase: /a.fdb\n\tx\tThu Dec 10 09:00:00 2026\n",
         kOld2.substr(2) + "\n\nvm\tThu Dec 10 11:26:03 2026\n\tDatabase: /a.fdb\n\tx\tThu Dec 10 09:00:00 2026\n"},
    };
    for (const TailCase& c : cases) {
        for (const std::size_t block : {1u, 2u, 3u, 7u, 16u, 61u, 4096u}) {
            SCOPED_TRACE(std::string(c.why) + ", block " + std::to_string(block));
            MemoryFile file{c.log};
            const auto tail = Tail(file, block);
            ASSERT_TRUE(tail.has_value());
            EXPECT_EQ(*tail, c.expected);
        }
    }
}

// Found by fuzzing: a header whose fields hold any number (here a minute of 708381432) is
// compared without overflow.
TEST(ServerLogTail, AHeaderWithHugeFieldsIsComparedWithoutOverflow) {
    const std::string huge = "\n\nvm\tThu Dec 10 11:708381432:03 2026\n\tx\n";
    const std::string negative = "\n\nvm\tThu Dec -2147483647 -2147483647:-2147483647:03 -2147483647\n\tx\n";
    MemoryFile file{kOld2 + huge + negative + kRun1};
    const auto tail = Tail(file, 16);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(*tail, negative.substr(2) + kRun1) << "the negative stamp is the last one before the run";
}

TEST(ServerLogTail, CrLfLineEndsAreReadAndKeptAsWritten) {
    const std::string log =
        "\r\n\r\nvm\tThu Dec 10 11:20:00 2026\r\n\tDatabase: /a.fdb\r\n\tValidation started\r\n"
        "\r\n\r\nvm\tThu Dec 10 11:26:03 2026\r\n\tDatabase: /a.fdb\r\n\tValidation started\r\n";
    for (const std::size_t block : {1u, 2u, 5u, 64u}) {
        SCOPED_TRACE(block);
        MemoryFile file{log};
        const auto tail = Tail(file, block);
        ASSERT_TRUE(tail.has_value());
        EXPECT_EQ(*tail,
                  "vm\tThu Dec 10 11:20:00 2026\r\n\tDatabase: /a.fdb\r\n\tValidation started\r\n"
                  "\r\n\r\nvm\tThu Dec 10 11:26:03 2026\r\n\tDatabase: /a.fdb\r\n\tValidation started\r\n");
    }
}

TEST(ServerLogTail, OnlyTheBlocksAfterTheLastOlderEntryAreRead) {
    std::string old;
    for (int i = 0; i < 20000; ++i) old += kOld1;  // about 1.3 MB of older entries
    MemoryFile file{old + kOld2 + kRun1 + kRun2 + kRun3};
    const auto tail = Tail(file, 4096);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(*tail, kOld2.substr(2) + kRun1 + kRun2 + kRun3);
    EXPECT_EQ(file.reads, 1);
}

TEST(ServerLogTail, AFileThatShrinksWhileItIsReadGivesNothing) {
    const std::string log = kOld1 + kOld2 + kNear + kRun1 + kRun2 + kRun3;
    // Cut below the next block to read (a cut above it is seen by the caller's size check).
    const struct {
        std::size_t to;
        int after;
    } cuts[] = {{0, 0}, {0, 1}, {0, 5}, {10, 5}, {log.size() - 40, 0}, {log.size() - 100, 5}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE("cut to " + std::to_string(cut.to) + " after " + std::to_string(cut.after) + " reads");
        MemoryFile file{log, cut.to, cut.after};
        EXPECT_FALSE(Tail(file, 16).has_value());
    }
}

TEST(ServerLogTail, TheMarginIsCountedAcrossDaysMonthsAndYears) {
    struct Case {
        TLogTime earlier, later;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {{2026, 12, 10, 11, 25, 3}, {2026, 12, 10, 11, 26, 3}, 60},
        {{2026, 12, 31, 23, 59, 30}, {2027, 1, 1, 0, 0, 30}, 60},
        {{2028, 2, 28, 23, 59, 59}, {2028, 2, 29, 0, 0, 0}, 1},
        {{2028, 2, 29, 0, 0, 0}, {2028, 3, 1, 0, 0, 0}, 86400},
        {{2026, 11, 30, 23, 59, 59}, {2026, 12, 1, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(LogSecondsBetween(c.earlier, c.later), c.seconds);
    // A run that starts just after midnight reaches back into the day before.
    MemoryFile file{"\n\nvm\tThu Dec 31 23:58:59 2026\n\tA\n\n\nvm\tThu Dec 31 23:59:30 2026\n\tB\n"};
    const auto tail = ReadLogTail(file.bytes.size(), file.Reader(), TLogTime{2027, 1, 1, 0, 0, 10}, 8);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(*tail, "vm\tThu Dec 31 23:58:59 2026\n\tA\n\n\nvm\tThu Dec 31 23:59:30 2026\n\tB\n");
}

}  // namespace
