/*
 * Sorts a failure's text into the consistency-check cases by plain, case-sensitive substring
 * search for three fixed phrases; nothing else of the text or its codes is read.
 */
#include "ConsistencyCheck.h"

namespace tovanel {
namespace {

constexpr std::string_view kConsistencyCheck = "internal Firebird consistency check";
constexpr std::string_view kAfterBugcheck = "after bugcheck";
constexpr std::string_view kAttachAfterBugcheck = "can't attach after bugcheck";

bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool IsNewConsistencyCheck(std::string_view failureText) {
    // Text that holds the consistency-check phrase together with "after bugcheck" counts as a
    // refusal that follows a check, not as a new one.
    return Holds(failureText, kConsistencyCheck) && !Holds(failureText, kAfterBugcheck);
}

bool IsRefusedAfterConsistencyCheck(std::string_view failureText) { return Holds(failureText, kAttachAfterBugcheck); }

bool MentionsConsistencyCheck(std::string_view failureText) {
    return Holds(failureText, kConsistencyCheck) || Holds(failureText, kAttachAfterBugcheck);
}

}  // namespace tovanel
