#pragma once
// The file's header and page inventory, read from the file itself before the server is asked to
// validate it (no attach, nothing written): the server's validation of a file whose inventory is
// garbage has run for over an hour and grown the file to 2 TB. What the check found, in the
// window's Portuguese.

#include <string>
#include <vector>

#include "StructureCheck.h"

namespace tovanel {

enum class StructureAdvice {
    GoOn,            // sound, not judged, or not this check's to say: the job goes on as before
    KeepServerAway,  // the server's validation must not run on this file
};

struct FileStructureCheck {
    StructureAdvice advice = StructureAdvice::GoOn;
    std::string problem;  // KeepServerAway: what is wrong and on which page
    std::string note;     // GoOn: why the file could not be judged, when it could not be read
    ondisk::StructureVerdict verdict;
};

// Reads `path` read-only. Files that are no database at all (no header, no page where a page
// should be) and files of another on-disk structure are left to the server, which refuses them
// before any validation, in words the program already presents.
FileStructureCheck CheckBeforeValidation(const std::string& path);

// What is wrong, as one sentence ("a página 1 deveria ser ... ").
std::string DescribeStructureFault(const ondisk::StructureVerdict& verdict);

// The log lines of a verification that did not run the server's validation.
std::vector<std::string> StructureRefusalLines(const FileStructureCheck& check);

// The repair's error box, for what is wrong with the file's structure.
std::string StructureRefusesRepairText(const std::string& problem);

}  // namespace tovanel
