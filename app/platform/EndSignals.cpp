#include "EndSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "ClientLibrary.h"

namespace tovanel {

namespace {

// SIGHUP last: once it is caught, so are the others.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler: a lock-free atomic is safe there.
std::atomic<int> gWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnEndSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds more signals than the window needs to end.
    if (const int fd = gWriteEnd.load(); fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

[[noreturn]] void RaiseErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

EndSignals::EndSignals() {
    fbaccess::SettleClientSignalHandlers();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) RaiseErrno("pipe2");
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    gWriteEnd.store(writeEnd_);
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    // Restarted, so that no read or write of another thread (the client's network calls) fails
    // with EINTR because a signal came.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        if (::sigaction(kEndSignals[i], &action, &previous_[i]) != 0) {
            const int failed = errno;
            for (std::size_t j = 0; j < i; ++j) ::sigaction(kEndSignals[j], &previous_[j], nullptr);
            gWriteEnd.store(-1);
            ::close(readEnd_);
            ::close(writeEnd_);
            throw std::system_error(failed, std::generic_category(), "sigaction");
        }
    }
}

EndSignals::~EndSignals() {
    for (std::size_t i = std::size(kEndSignals); i-- > 0;) ::sigaction(kEndSignals[i], &previous_[i], nullptr);
    gWriteEnd.store(-1);
    ::close(readEnd_);
    ::close(writeEnd_);
}

int EndSignals::Take() noexcept {
    unsigned char byte = 0;
    while (true) {
        const ssize_t got = ::read(readEnd_, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return 0;
    }
}

std::string EndSignals::Name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: break;
    }
    return "sinal " + std::to_string(signal);
}

}  // namespace tovanel
