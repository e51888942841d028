#pragma once
// The diagnosis as the operator reads it: log lines in Portuguese, the error box of a file that
// cannot be read, and the same facts as JSON.

#include <string>
#include <vector>

#include "Inspection.h"
#include "UiPort.h"

namespace tovanel {

// Shown when the operator stopped the reading.
inline constexpr const char* kInspectionStoppedText = "O diagnóstico foi interrompido a pedido do operador.";

// What the diagnosis found, for the log; of an unreadable file, its one line of why.
std::vector<std::string> InspectionLines(const Inspection& inspection);

// Why the file cannot be read as a Firebird 3 database, for an error box (lines split by CR);
// empty when it could be read.
std::string UnreadableText(const Inspection& inspection);

// One page's fault in words ("tipo de página desconhecido (77).").
std::string DescribePageProblem(const PageProblem& problem);

// The page type's name in the log ("dados") and its code in the JSON ("data").
std::string PageTypeName(std::uint8_t type);
std::string PageTypeCode(std::uint8_t type);

std::string InspectionJson(const Inspection& inspection);

// Lists the diagnosis in the log; an unreadable file and a stop are also said in an error box.
void PresentInspection(const Inspection& inspection, UiPort& port);

}  // namespace tovanel
