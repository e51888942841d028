/*
 * Builds the start block for online validation from the database name alone, and raises
 * ceStartParamsError when the name is empty.
 */
#include "IBOnlineValidationService.h"

namespace fbaccess {

void TIBOnlineValidationService::PrepareStartParams() {
    RecordAction(isc_action_svc_validate);
    if (FDatabaseName.empty()) RaiseClientError(ceStartParamsError);
    FStartParams = TBlockWriter();
    FStartParams.Byte(isc_action_svc_validate);
    AddStartParam(FDatabaseName, isc_spb_dbname);
}

}  // namespace fbaccess
