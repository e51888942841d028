#pragma once
// The pump's judge of a table's rows: applies the checks of RescueRowChecks to each row read, in
// the light of the table's shape (required columns, character sets, the primary key), of what
// its NONE columns have shown so far, of the keys already met, and of the records the
// validation named. It decides nothing the checks do not; it holds what they need to remember.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DamageMap.h"
#include "IBBlob.h"
#include "IBMetadata.h"
#include "RescueRowChecks.h"
#include "SqlMessage.h"

namespace tovanel {

using fbaccess::TBlobContents;
using fbaccess::TSqlMessage;
using fbaccess::TTableInfo;

class PumpJudge {
public:
    PumpJudge(const TTableInfo& table, const DamageMap& damage);

    // Whether the validation named the record.
    bool Named(std::uint64_t record) const;
    // The row's columns (not its blobs): the first doubt they raise. Text of a NONE column feeds
    // that column's profile; `doubtfulNoneText` tells whether one of them is not UTF-8.
    std::optional<Doubt> CheckColumns(const TSqlMessage& row, bool& doubtfulNoneText);
    // A blob of column `column` as it was read.
    std::optional<Doubt> CheckBlob(std::size_t column, const TBlobContents& contents) const;

    // Invalid UTF-8 in a NONE column: a doubt only where the column holds UTF-8. Undecided while
    // the column's profile cannot tell yet, unless `settle` (the last look) asks for a verdict.
    enum class NoneText { Fine, Doubtful, Undecided };
    NoneText JudgeNoneText(const TSqlMessage& row, bool settle) const;

    // The row under its primary key: the first under it, an identical copy of one met before,
    // or other bytes under a key met before (both rows then in doubt: the earlier one is kept
    // in Conflicts()). First when the table has no primary key.
    DuplicateKeys::Seen MeetKey(const TSqlMessage& row, const RowBlobs& blobs, std::uint64_t record);
    const std::set<std::uint64_t>& Conflicts() const noexcept { return conflicts_; }
    const std::vector<std::size_t>& KeyColumns() const noexcept { return keyColumns_; }

    // Notes for NONE columns whose values showed single-byte text: the UTF-8 check did not apply.
    std::vector<std::string> SingleByteNotes() const;

private:
    const TTableInfo& table_;
    const DamageMap& damage_;
    std::size_t columns_;
    std::vector<ColumnShape> shapes_;
    std::vector<std::size_t> keyColumns_;
    std::vector<NoneColumnProfile> profiles_;
    DuplicateKeys duplicates_;
    std::set<std::uint64_t> conflicts_;
};

}  // namespace tovanel
