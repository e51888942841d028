// The working copy's structural pages mended before the server is given it.
#include "RescueRun.h"

#include "Reopen.h"

namespace tovanel::rescue_run {

namespace {

// Flattens a mend outcome for the report. A done mend keeps its kind, text, evidence and any work
// it brought back. A refusal keeps its kind and reason and is flagged as refused.
CopyMend Listed(const reopen::MendResult& result) {
    CopyMend listed;
    if (const auto* mend = std::get_if<reopen::Mend>(&result)) {
        listed.kind = reopen::MendKindName(mend->kind);
        listed.text = mend->what;
        listed.evidence = mend->evidence;
        listed.broughtBack = mend->broughtBack;
    } else {
        const auto& refused = std::get<reopen::MendRefused>(result);
        listed.kind = reopen::MendKindName(refused.kind);
        listed.refused = true;
        listed.text = refused.why;
    }
    return listed;
}

// The damage descriptions, in the order the check lists them.
std::vector<std::string> Findings(const reopen::StructuralCheck& check) {
    std::vector<std::string> found;
    for (const reopen::StructuralDamage& damage : check.damaged) found.push_back(damage.what);
    return found;
}

}  // namespace

// Runs only when the request asks for it. The copy is checked and mended in place, every finding
// and mend is announced and recorded in `report_.reopening`, and a mended copy that still fails
// the check is noted in `reopenFellShort_`.
void RescueRun::MendCopyStructure() {
    if (!request_.reopen) return;
    Say(RescuePhase::Copying, "Verificando as páginas estruturais da cópia de trabalho.");
    const reopen::ReopenOutcome outcome = reopen::ReopenCopy(copy_.path);
    // A copy the page reader cannot take, or a sound one, goes on as before.
    if (!outcome.readable && outcome.results.empty()) return;
    // A copy sound before any mend leaves `report_.reopening` untouched.
    if (outcome.before.Sound()) return;
    CopyReopening reopening;
    reopening.damaged = Findings(outcome.before);
    for (const std::string& item : reopening.damaged)
        Say(RescuePhase::Copying, "Página estrutural danificada na cópia: " + item);
    for (const reopen::MendResult& result : outcome.results) {
        CopyMend mend = Listed(result);
        if (mend.refused) {
            Say(RescuePhase::Copying, "Reparo recusado (" + mend.kind + "): " + mend.text);
        } else {
            Say(RescuePhase::Copying, mend.text);
            if (!mend.broughtBack.empty())
                Say(RescuePhase::Copying, "Trabalho não confirmado que pode ter voltado: " + mend.broughtBack);
        }
        reopening.mends.push_back(std::move(mend));
    }
    reopening.reopened = outcome.Reopened();
    if (!outcome.writeFailure.empty())
        Say(RescuePhase::Copying, "A cópia não pôde ser reparada: " + outcome.writeFailure);
    if (!reopening.reopened) reopening.stillDamaged = Findings(outcome.after);
    // Mends written without a sound copy after them: the server is not given a half-mended file.
    if (outcome.AnyMended() && !reopening.reopened) {
        reopenFellShort_ = "os reparos da cópia não bastaram";
        if (!reopening.stillDamaged.empty()) *reopenFellShort_ += " (" + reopening.stillDamaged.front() + ")";
    }
    if (reopening.reopened) Say(RescuePhase::Copying, "A cópia de trabalho foi reparada: o servidor pode abri-la.");
    report_.reopening = std::move(reopening);
}

}  // namespace tovanel::rescue_run
