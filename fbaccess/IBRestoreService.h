// The server's restore action: one or more backup files into one or more new database files.
#pragma once

#include "IBServiceManager.h"
#include "OptionSet.h"

namespace fbaccess {

// Restore switches; a set of them is shifted into the options word when the start block is built,
// and a new service starts with CreateNewDB alone.
enum class TRestoreOption : uint8_t {
    DeactivateIndexes,
    NoShadow,
    NoValidityCheck,
    OneRelationAtATime,
    Replace,
    CreateNewDB,
    UseAllSpace,
    ValidationCheck,
};
using TRestoreOptions = TOptionSet<TRestoreOption>;

// Restore settings take effect only when the action starts, through PrepareStartParams, and they
// are not cleared by a start, so later starts reuse them.
class TIBRestoreService : public TIBBackupRestoreService {
public:
    TIBRestoreService();

    // Lines "path" or "path=length"; blank lines are ignored.
    TParamList& DatabaseName() noexcept { return FDatabaseName; }
    const TParamList& DatabaseName() const noexcept { return FDatabaseName; }
    void SetDatabaseName(const TParamList& Value) { FDatabaseName.Assign(Value); }
    TParamList& BackupFile() noexcept { return FBackupFile; }
    const TParamList& BackupFile() const noexcept { return FBackupFile; }
    void SetBackupFile(const TParamList& Value) { FBackupFile.Assign(Value); }
    TRestoreOptions Options() const noexcept { return FOptions; }
    void SetOptions(TRestoreOptions Value) noexcept { FOptions = Value; }
    int32_t PageSize() const noexcept { return FPageSize; }
    void SetPageSize(int32_t Value) noexcept { FPageSize = Value; }
    int32_t PageBuffers() const noexcept { return FPageBuffers; }
    void SetPageBuffers(int32_t Value) noexcept { FPageBuffers = Value; }

protected:
    void PrepareStartParams() override;

private:
    // Database lines become isc_spb_dbname items with isc_spb_res_length lengths, and backup lines
    // become isc_spb_bkp_file items with isc_spb_bkp_length lengths; backup files are sent first.
    TParamList FDatabaseName;
    TParamList FBackupFile;
    TRestoreOptions FOptions;
    // Zero or negative leaves the item out of the start block.
    int32_t FPageSize = 0;
    int32_t FPageBuffers = 0;
};

}  // namespace fbaccess
