/*
 * Runs the repair stages over a working copy. Each stage plans mends from a reading of the file,
 * its mends are written, and the file is read again before the next stage, so later planners see
 * earlier writes. PlanMends runs the same stages without writing anything, all from one reading.
 * The outcome keeps the check from before and after, and every planned result in order.
 */
#include "Reopen.h"

#include "ApplyMend.h"
#include "CatalogueRows.h"
#include "HeaderMend.h"
#include "IndexMend.h"
#include "PageInventoryMend.h"
#include "PointerPages.h"
#include "TransactionInventoryMend.h"

#include <functional>
#include <optional>
#include <variant>

namespace reopen {

namespace {

using Planner = std::function<std::vector<MendResult>(const ondisk::FileReading&)>;

// Turns a planner's optional single result into a list of zero or one, so every stage returns the
// same shape.
std::vector<MendResult> Listed(std::optional<MendResult> result) {
    if (!result) return {};
    return {std::move(*result)};
}

// The stages in the order their mends are written: each later one reads the file as the earlier
// ones left it.
std::vector<Planner> Stages() {
    return {
        [](const ondisk::FileReading& reading) { return Listed(MendHeader(reading)); },
        [](const ondisk::FileReading& reading) { return Listed(MendPageInventory(reading)); },
        [](const ondisk::FileReading& reading) { return Listed(MendTransactionInventory(reading)); },
        [](const ondisk::FileReading& reading) { return MendPointerPages(reading); },
        [](const ondisk::FileReading& reading) { return MendCatalogueRows(reading); },
        [](const ondisk::FileReading& reading) { return MendDamagedIndexes(reading); },
    };
}

// The reason opening failed is dropped; callers only learn that the copy is unreadable.
std::optional<ondisk::FileReading> Read(const std::filesystem::path& path) {
    auto opened = ondisk::OpenFileReading(path);
    if (auto* reading = std::get_if<ondisk::FileReading>(&opened)) return std::move(*reading);
    return std::nullopt;
}

}  // namespace

bool ReopenOutcome::AnyMended() const {
    for (const MendResult& result : results)
        if (std::holds_alternative<Mend>(result)) return true;
    return false;
}

bool ReopenOutcome::AnyRefused() const {
    for (const MendResult& result : results)
        if (std::holds_alternative<MendRefused>(result)) return true;
    return false;
}

std::vector<MendResult> PlanMends(const ondisk::FileReading& reading) {
    std::vector<MendResult> planned;
    for (const Planner& stage : Stages())
        for (MendResult& result : stage(reading)) planned.push_back(std::move(result));
    return planned;
}

// A copy that already checks sound returns at once: nothing is written and `after` equals
// `before`.
ReopenOutcome ReopenCopy(const std::filesystem::path& copy) {
    ReopenOutcome outcome;
    auto reading = Read(copy);
    if (!reading) {
        outcome.readable = false;
        return outcome;
    }
    outcome.before = CheckStructuralPages(*reading);
    outcome.after = outcome.before;
    if (outcome.before.Sound()) return outcome;
    bool wrote = false;
    for (const Planner& stage : Stages()) {
        bool wroteHere = false;
        // All results of one stage are planned from the same reading, even after an earlier mend
        // of this stage has been written.
        for (MendResult& result : stage(*reading)) {
            if (const Mend* mend = std::get_if<Mend>(&result)) {
                if (auto failure = ApplyMend(copy, *mend, reading->pageSize)) {
                    // The mend whose write failed is not pushed into results, and no later stage
                    // runs.
                    outcome.writeFailure = *failure;
                    return outcome;
                }
                wroteHere = true;
            }
            outcome.results.push_back(std::move(result));
        }
        // A stage that only refused or found nothing leaves the file unchanged, so the current
        // reading is reused.
        if (!wroteHere) continue;
        wrote = true;
        reading = Read(copy);
        if (!reading) {
            outcome.readable = false;
            return outcome;
        }
    }
    // With no write the copy is unchanged, so the first check stands as `after`.
    if (wrote) outcome.after = CheckStructuralPages(*reading);
    return outcome;
}

}  // namespace reopen
