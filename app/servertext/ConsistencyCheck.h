#pragma once
// The server's "internal Firebird consistency check" in a failure's text: a fault inside the
// shared server after which it refuses the file to every attach while any attachment to it lives
// (tests/server/NOTES.md). The server gives it one primary code for every cause, so the text
// tells the kinds apart.

#include <string_view>

namespace tovanel {

// A consistency check the server has just met, not one of the refusals that follow it
// ("can't continue after bugcheck", "can't attach after bugcheck").
bool IsNewConsistencyCheck(std::string_view failureText);
// The server refused a file because of an earlier consistency check on it.
bool IsRefusedAfterConsistencyCheck(std::string_view failureText);
// Either, or a refusal of a call over an attachment that met one: nothing more may be asked of
// that file.
bool MentionsConsistencyCheck(std::string_view failureText);

}  // namespace tovanel
