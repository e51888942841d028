/*
 * Builds the start block for a repair action from the chosen validation options and identifies
 * which failure statuses carry the validation report. The options are split into two words, and
 * each word is sent as its own options item.
 */
#include "IBValidationService.h"

namespace fbaccess {

namespace {

// "Summary of validation errors": the server's report of a validation that found errors.
constexpr ISC_STATUS kValidationSummary = 335740952;

int32_t FirstOptionsWord(TValidateOptions options) {
    int32_t word = 0;
    if (options.Contains(TValidateOption::SweepDB)) word |= isc_spb_rpr_sweep_db;
    if (options.Contains(TValidateOption::ValidateDB)) word |= isc_spb_rpr_validate_db;
    return word;
}

int32_t SecondOptionsWord(TValidateOptions options) {
    int32_t word = 0;
    if (options.Contains(TValidateOption::LimboTransactions)) word |= isc_spb_rpr_list_limbo_trans;
    if (options.Contains(TValidateOption::CheckDB)) word |= isc_spb_rpr_check_db;
    if (options.Contains(TValidateOption::IgnoreChecksum)) word |= isc_spb_rpr_ignore_checksum;
    if (options.Contains(TValidateOption::KillShadows)) word |= isc_spb_rpr_kill_shadows;
    if (options.Contains(TValidateOption::MendDB)) word |= isc_spb_rpr_mend_db;
    if (options.Contains(TValidateOption::ValidateFull)) {
        word |= isc_spb_rpr_full;
        // Full validation also sets the validate flag in this word unless MendDB is chosen; for
        // example, ValidateFull alone gives full plus validate.
        if (!options.Contains(TValidateOption::MendDB)) word |= isc_spb_rpr_validate_db;
    }
    return word;
}

}  // namespace

void TIBValidationService::PrepareStartParams() {
    // The action is recorded first, before the database name check and the block building, as
    // every PrepareStartParams must do.
    RecordAction(isc_action_svc_repair);
    if (FDatabaseName.empty()) RaiseClientError(ceStartParamsError);
    const int32_t first = FirstOptionsWord(FOptions);
    // Resetting the writer keeps a repeated start from appending to the previous block.
    FStartParams = TBlockWriter();
    FStartParams.Byte(isc_action_svc_repair);
    AddStartParam(FDatabaseName, isc_spb_dbname);
    // A zero word adds no item; for example, CheckDB alone sends only the second options item.
    if (first > 0) AddStartParam(first, isc_spb_options);
    const int32_t second = SecondOptionsWord(FOptions);
    if (second > 0) AddStartParam(second, isc_spb_options);
}

bool TIBValidationService::IsReportStatus(const ISC_STATUS* Status) const {
    return Status[0] == isc_arg_gds && Status[1] == kValidationSummary;
}

bool TIBValidationService::IsHeadOnlyReport(const ISC_STATUS* Status) const {
    // A status that ends straight after the summary code holds only the heading; the details
    // arrive in the status of the following query.
    return IsReportStatus(Status) && Status[2] == isc_arg_end;
}

}  // namespace fbaccess
