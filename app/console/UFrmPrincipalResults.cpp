// TFrmPrincipal's results window: what the last rescue or verification found, per table, kept
// for the window's life so the menu can open it again.

#include "UFrmPrincipal.h"

namespace tovanel {

void TFrmPrincipal::OfferResults(ResultsTable results) {
    lastResults_ = std::move(results);
    // A front end without a results window leaves the log as it was.
    if (port_.ShowResults(*lastResults_)) port_.AppendLog(kResultsAgainText);
}

void TFrmPrincipal::ActnResultadosExecute() {
    if (lastResults_) port_.ShowResults(*lastResults_);
}

}  // namespace tovanel
