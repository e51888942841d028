#pragma once
// A note of the pump on a table's report, kept once however often it is met.

#include <algorithm>
#include <string>

#include "RescueReport.h"

namespace tovanel {

inline void NoteOnce(TableRescue& report, const std::string& note) {
    if (std::find(report.notes.begin(), report.notes.end(), note) == report.notes.end()) report.notes.push_back(note);
}

}  // namespace tovanel
