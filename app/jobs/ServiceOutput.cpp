#include "ServiceOutput.h"

#include <vector>

using namespace fbaccess;

namespace tovanel {

namespace {

std::string NextLine(TIBControlAndQueryService& service, const ServerCallRunner& run) {
    std::string line;
    run([&] { line = service.GetNextLine(); });
    return line;
}

// The lines the server has ready; a silent server keeps this one call waiting (so a waiter
// counts its silence), however often the server's own wait runs out.
std::vector<std::string> NextLines(TIBControlAndQueryService& service, const ServerCallRunner& run,
                                   std::chrono::seconds gather) {
    std::vector<std::string> lines;
    run([&] {
        do lines = service.GetNextLines(gather);
        while (lines.empty() && !service.Eof());
    });
    return lines;
}

}  // namespace

std::size_t ReadServiceOutputInBatches(TIBControlAndQueryService& service, const ServerCallRunner& run,
                                       const LineHandler& onLine, std::chrono::seconds gather) {
    std::size_t count = 0;
    while (!service.Eof()) {
        for (const std::string& line : NextLines(service, run, gather)) {
            onLine(line);
            ++count;
        }
    }
    return count;
}

std::size_t ReadServiceOutput(TIBControlAndQueryService& service, const ServerCallRunner& run,
                              const LineHandler& onLine) {
    std::size_t lines = 0;
    for (std::string line = NextLine(service, run); !line.empty(); line = NextLine(service, run)) {
        onLine(line);
        ++lines;
    }
    return lines;
}

}  // namespace tovanel
