#pragma once
// What the application-wide failure handler shows for a failure: a short Portuguese explanation
// for the commonest server complaints, or the message itself; and, for a failure from the
// server, the server's own lines for the log, so the explanation never hides the cause.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "IBErrors.h"

namespace tovanel {

using fbaccess::EIBError;

// The accounts the database server runs as; asked only when a text names them.
using ServerAccountsLookup = std::function<std::vector<std::string>()>;

struct ChosenText {
    std::string box;                     // the error box's text ("\r" breaks its lines)
    std::optional<std::string> logLine;  // the explanation as one log line, where one is kept
};

// A file of another on-disk structure, or a file the server's account may not open: the two
// causes a server's text names, explained; nothing for any other text.
std::optional<ChosenText> ExplainNamedCause(const std::string& message, const ServerAccountsLookup& accounts = {});

// The first rule that matches the message chooses the text.
ChosenText ChooseFailureText(const std::string& message, const ServerAccountsLookup& accounts = {});

// The box's text alone.
std::string TextForFailure(const std::string& message, const ServerAccountsLookup& accounts = {});

// A failure the server reported (as against one of the access layer's own checks or any other).
bool IsServerFailure(const std::exception& failure) noexcept;

// The lines of a server's message as the access layer joined them (CR LF between lines).
std::vector<std::string> ServerLines(const std::string& message);

struct FailurePresentation {
    std::string box;
    std::vector<std::string> logLines;  // written to the log after the box: the explanation
                                        // line, if any, then the server's own lines
};

FailurePresentation PresentFailure(const std::exception& failure, const ServerAccountsLookup& accounts);

// Whether a server's failure shows that it opened the file and met damage while reading it: a
// read that failed (a page past the file's end, say), a consistency check, a file it takes for
// corrupt, a page of the wrong type. Not a file it could not open, nor a server it could not reach.
bool ShowsDamageMetAfterOpen(const EIBError& failure);

// The page and the table a server's message names, where it names them.
struct NamedPlace {
    std::optional<std::uint64_t> page;
    std::string table;
};
NamedPlace PlaceNamedIn(const std::string& message);

// A server's failure on a file it had opened, while a job checked it: shown in the server's own
// words, with the page and table they name. The generic box for a file that cannot be opened
// would call a file the server reads up to its damage a wrong path.
class ServerFailedOnOpenedFile : public std::runtime_error {
public:
    explicit ServerFailedOnOpenedFile(const std::string& serverMessage);
    const std::string& ServerMessage() const noexcept { return serverMessage_; }

private:
    std::string serverMessage_;
};

// The box's text for such a failure ("\r" breaks its lines).
std::string OpenedFileFailureText(const std::string& serverMessage);
// The same as lines: what the server met in Portuguese, then the server's own lines.
std::vector<std::string> OpenedFileFailureLines(const std::string& serverMessage);

}  // namespace tovanel
