// The probing rule, driven by a table laid out on pages: which records a rescue fetches, that it
// reaches every record behind damage and gaps, and that it always ends.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "RescueProbing.h"

namespace tovanel {
namespace {

// A table as the probes see it: record number -> what a fetch gives; anything else is empty.
using Layout = std::map<std::uint64_t, ProbeResult>;

// Outcome of one simulated rescue: the distinct records that came back Found, and every fetch
// made, including fetches whose result the prober was never told.
struct ProbeRun {
    std::set<std::uint64_t> found;
    std::uint64_t probes = 0;
};

// Fetches `keysPerTrip` records per round trip as the pump does: every row a trip brings is
// kept, the results are recorded in order while the prober still names the record.
ProbeRun Probe(const Layout& table, std::uint32_t slots, std::uint64_t first, ProbeLimits limits,
               std::size_t keysPerTrip = 1) {
    // Drives the prober the way the pump does. Each pass of the outer loop is one round trip of up
    // to keysPerTrip records, and ARunStaysOnItsPage shows that a trip never crosses a page.
    RecordProber prober(slots, first, limits);
    ProbeRun run;
    while (prober.Next()) {
        for (const std::uint64_t record : prober.NextRun(keysPerTrip)) {
            const auto place = table.find(record);
            // A record missing from the layout stands for an empty slot, so a sparse map can
            // describe whole pages.
            const ProbeResult result = place == table.end() ? ProbeResult::Empty : place->second;
            if (result == ProbeResult::Found) run.found.insert(record);
            // Only the record the prober is waiting for is reported. Once a result makes the
            // prober leave the page, Next names a record elsewhere, so the rest of the trip is
            // fetched and kept but not reported.
            if (prober.Next() == record) prober.Record(result);
            ++run.probes;
        }
        // Stops a prober that never ends. The check runs once per trip, so the count can pass the
        // cap by up to keysPerTrip; the tests then fail through EXPECT_LT instead of hanging.
        if (run.probes > 1'000'000) break;
    }
    return run;
}

void Fill(Layout& table, std::uint32_t slots, std::uint32_t page, std::uint32_t from, std::uint32_t to,
          ProbeResult result = ProbeResult::Found) {
    for (std::uint32_t line = from; line < to; ++line) table[std::uint64_t{slots} * page + line] = result;
}

// The answer key: every record the layout marks Found, whatever lies around it.
std::set<std::uint64_t> FoundIn(const Layout& table) {
    std::set<std::uint64_t> found;
    for (const auto& [record, result] : table)
        if (result == ProbeResult::Found) found.insert(record);
    return found;
}

// Slots per page, used by every layout here.
constexpr std::uint32_t kSlots = 239;

struct LayoutCase {
    const char* name;
    // A captureless lambda converts to this function pointer, so each brace-initialized case can
    // carry its own builder.
    Layout (*make)();
    std::uint64_t first;
};

class ProbingReaches : public ::testing::TestWithParam<std::tuple<LayoutCase, std::size_t>> {};

TEST_P(ProbingReaches, EveryReadableRecordAndEnds) {
    const auto& [layout, keysPerTrip] = GetParam();
    const Layout table = layout.make();
    const ProbeRun run = Probe(table, kSlots, layout.first, {}, keysPerTrip);
    std::set<std::uint64_t> expected;
    for (const std::uint64_t record : FoundIn(table))
        if (record >= layout.first) expected.insert(record);
    EXPECT_EQ(run.found, expected);
    // This check can only fail if Probe reached its cap.
    EXPECT_LT(run.probes, 1'000'000u) << "probing must end";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProbingReaches,
    ::testing::Combine(::testing::Values(LayoutCase{"full_pages",
                                                    [] {
                                                        Layout t;
                                                        for (std::uint32_t p = 0; p < 5; ++p)
                                                            Fill(t, kSlots, p, 0, 120);
                                                        return t;
                                                    },
                                                    0},
                                         LayoutCase{"unreadable_page_in_the_middle",
                                                    [] {
                                                        Layout t;
                                                        Fill(t, kSlots, 0, 0, 100);
                                                        Fill(t, kSlots, 1, 0, kSlots, ProbeResult::Unreadable);
                                                        Fill(t, kSlots, 2, 0, 100);
                                                        return t;
                                                    },
                                                    50},
                                         LayoutCase{"garbled_lines_between_rows",
                                                    [] {
                                                        Layout t;
                                                        Fill(t, kSlots, 0, 0, 100);
                                                        Fill(t, kSlots, 0, 40, 45, ProbeResult::Unreadable);
                                                        Fill(t, kSlots, 1, 0, 100);
                                                        return t;
                                                    },
                                                    40},
                                         LayoutCase{"deleted_rows_leave_short_gaps",
                                                    [] {
                                                        Layout t;
                                                        Fill(t, kSlots, 0, 0, 30);
                                                        Fill(t, kSlots, 0, 90,
                                                             150);  // 60 empty slots: under the limit of 64
                                                        Fill(t, kSlots, 1, 0, 80);
                                                        return t;
                                                    },
                                                    0},
                                         LayoutCase{"empty_pages_between_data",
                                                    [] {
                                                        Layout t;
                                                        Fill(t, kSlots, 0, 0, 50);
                                                        Fill(t, kSlots, 10, 0,
                                                             50);  // nine empty pages, under the limit of 16
                                                        return t;
                                                    },
                                                    0}),
                       // One key per round trip, a run that ends inside a page, and whole runs.
                       ::testing::Values(std::size_t{1}, std::size_t{7}, std::size_t{64})),
    [](const auto& info) {
        // Produces names such as full_pages_7_per_trip.
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param)) + "_per_trip";
    });

TEST(Probing, AnEmptyRunEndsThePageNotTheTable) {
    Layout table;
    Fill(table, kSlots, 0, 0, 10);
    Fill(table, kSlots, 0, 200, 210);  // beyond a run of 190 empty slots: given up
    Fill(table, kSlots, 1, 0, 10);
    const ProbeRun run = Probe(table, kSlots, 0, {});
    EXPECT_EQ(run.found.count(200), 0u);
    EXPECT_EQ(run.found.count(kSlots), 1u);
    // Page 0: 10 found + 64 empty; page 1: 10 + 64; then 16 pages of 64 empty probes.
    EXPECT_EQ(run.probes, 2u * (10 + 64) + 16u * 64);
}

TEST(Probing, ARunStaysOnItsPage) {
    // Starts five records before the end of page 0.
    RecordProber prober(kSlots, kSlots - 5);
    // A request for more records than the page has left is cut at the page's last line.
    const std::vector<std::uint64_t> run = prober.NextRun(64);
    ASSERT_EQ(run.size(), 5u);
    EXPECT_EQ(run.front(), kSlots - 5u);
    EXPECT_EQ(run.back(), kSlots - 1u);
    EXPECT_EQ(prober.NextRun(0).size(), 1u) << "a run holds at least the next record";
}

TEST(Probing, StartingMidPageCountsThatPageAsHoldingRecords) {
    // Everything after the start is empty: the prober must still try the pages that follow.
    Layout table;
    Fill(table, kSlots, 3, 0, 5);
    // Limits {64, 3}: the rest of page 0 is empty, and so are pages 1 and 2. Page 3 is reached
    // only if page 0 is not counted as empty; counting it would make three empty pages and stop
    // the probing first.
    const ProbeRun run = Probe(table, kSlots, 100, {64, 3});
    EXPECT_EQ(run.found.size(), 5u);
}

// A page whose records all fail is left after a few of them (each failure is a consistency check
// in the server); a page that gave rows is probed to its end, its rows behind damage all reached.
TEST(Probing, APageOfFailuresOnlyIsLeftAfterAFewAndAPageWithRowsIsNot) {
    Layout table;
    Fill(table, kSlots, 0, 0, 100, ProbeResult::Unreadable);
    Fill(table, kSlots, 1, 0, 20);
    Fill(table, kSlots, 1, 20, 30, ProbeResult::Unreadable);
    Fill(table, kSlots, 1, 30, 100);
    Fill(table, kSlots, 2, 0, 50);
    // The third limit is how many failures in a row make the prober leave a page that has given no
    // rows.
    RecordProber prober(kSlots, 0, {64, 16, 3});
    std::uint64_t probesOnPage0 = 0;
    std::set<std::uint64_t> found;
    // Here each fetched record is reported at once, one record per trip.
    while (const auto record = prober.Next()) {
        const auto place = table.find(*record);
        const ProbeResult result = place == table.end() ? ProbeResult::Empty : place->second;
        if (*record < kSlots) ++probesOnPage0;
        if (result == ProbeResult::Found) found.insert(*record);
        prober.Record(result);
    }
    EXPECT_EQ(probesOnPage0, 3u);
    EXPECT_EQ(prober.PagesGivenUp(), 1u);
    EXPECT_EQ(prober.GivenUp(), (std::vector<PageGivenUp>{{0, 3}})) << "page 0, its three failures counted";
    std::set<std::uint64_t> expected;
    for (const std::uint64_t record : FoundIn(table)) expected.insert(record);
    EXPECT_EQ(found, expected);
}

TEST(Probing, LimitsMustBePositive) {
    // Zero slots per page, or a zero for any of the three limits, is rejected when the prober is
    // built.
    EXPECT_THROW(RecordProber(0, 0), std::invalid_argument);
    EXPECT_THROW(RecordProber(239, 0, {0, 16}), std::invalid_argument);
    EXPECT_THROW(RecordProber(239, 0, {64, 0}), std::invalid_argument);
    EXPECT_THROW(RecordProber(239, 0, {64, 16, 0}), std::invalid_argument);
}

// ---- the pump's trail of pages: failures in a row, the damaged page, unreadable records ----

enum class Met { Row, Failure, Unreadable, Damaged };
struct TrailEvent {
    Met what;
    std::uint64_t page;
};
// Each case replays its events into a PageTrail and checks three answers: the failures in a row on
// the page asked about, the damaged page, and the unreadable records counted on the page asked
// about.
struct TrailCase {
    const char* name;
    std::vector<TrailEvent> events;
    std::uint64_t page;  // asked about
    std::uint32_t failures;
    std::uint64_t damaged;
    std::uint64_t unreadable;
};
// Makes gtest print a failing case by its name.
void PrintTo(const TrailCase& c, std::ostream* os) { *os << c.name; }

class Trail : public testing::TestWithParam<TrailCase> {};

// The cases show that failures count only while they run on one page. A failure on another page
// restarts the count there. A row read on the page resets the count, and later failures on that
// page are not counted. A row read on another page changes nothing.
TEST_P(Trail, CountsFailuresInARowUntilARowIsReadOrTheyMoveOn) {
    PageTrail trail;
    for (const TrailEvent& e : GetParam().events) {
        switch (e.what) {
            case Met::Row: trail.RowRead(e.page); break;
            case Met::Failure: trail.ReadFailed(e.page); break;
            case Met::Unreadable: trail.Unreadable(e.page); break;
            case Met::Damaged: trail.Damaged(e.page); break;
        }
    }
    EXPECT_EQ(trail.FailuresOn(GetParam().page), GetParam().failures);
    // DamagedPage follows the latest Damaged or Unreadable event: Damaged 2, then Unreadable 7, 7
    // and 9 gives 9. Unreadable records are counted per page, which gives 2 on page 7 and none on
    // page 8 in the last case.
    EXPECT_EQ(trail.DamagedPage(), GetParam().damaged);
    EXPECT_EQ(trail.UnreadableOn(GetParam().page), GetParam().unreadable);
}

INSTANTIATE_TEST_SUITE_P(
    Events, Trail,
    testing::Values(
        TrailCase{"nothing_met", {}, 4, 0, 0, 0},
        TrailCase{"three_failures_in_a_row", {{Met::Failure, 4}, {Met::Failure, 4}, {Met::Failure, 4}}, 4, 3, 0, 0},
        TrailCase{"another_page_is_not_counted", {{Met::Failure, 4}, {Met::Failure, 4}}, 5, 0, 0, 0},
        TrailCase{
            "a_failure_elsewhere_starts_again", {{Met::Failure, 4}, {Met::Failure, 5}, {Met::Failure, 4}}, 4, 1, 0, 0},
        TrailCase{
            "a_row_read_on_the_page_ends_the_run", {{Met::Failure, 4}, {Met::Failure, 4}, {Met::Row, 4}}, 4, 0, 0, 0},
        TrailCase{"failures_after_a_row_there_count_nothing",
                  {{Met::Row, 4}, {Met::Failure, 4}, {Met::Failure, 4}},
                  4,
                  0,
                  0,
                  0},
        TrailCase{"a_row_elsewhere_keeps_the_run", {{Met::Failure, 4}, {Met::Row, 3}, {Met::Failure, 4}}, 4, 2, 0, 0},
        TrailCase{"unreadable_records_make_the_page_damaged",
                  {{Met::Damaged, 2}, {Met::Unreadable, 7}, {Met::Unreadable, 7}, {Met::Unreadable, 9}},
                  7,
                  0,
                  9,
                  2},
        TrailCase{"the_probing_start_is_damaged", {{Met::Unreadable, 7}, {Met::Damaged, 8}}, 8, 0, 8, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanel
