#pragma once
// The verification's working copy. The server's validation is not read-only on a damaged file
// (measured: it released a table's data pages in the page inventory of a file it was only asked
// to check), and any attach writes the header page: Verifica checks a copy of the operator's file,
// never the file itself. The copy goes beside the original, where the server already reaches the
// database, with the original's owner, group and permissions; a reflink where the file system
// has one, else a plain copy after a free-space check. Its name is one no earlier copy had: the
// server refuses, for a while, a file name on which it met a consistency check. It is registered
// in the given RescueTempFiles before its first byte is written, so it goes when they go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "WorkingCopy.h"

namespace tovanel {

using fbaccess::EIBError;

// A refusal to make the copy, its text for the operator.
class VerificationCopyError : public EIBError {
public:
    explicit VerificationCopyError(std::string text) : EIBError(0, std::move(text)) {}
};

// Room left free besides a plain copy, for what the server writes into the copy while it checks
// it (a validation may take pages it finds lost into the page inventory).
std::uint64_t SpaceKeptBesidesVerificationCopy(std::uint64_t originalSize);

// The copy's name beside the original: stem_VERIFICA_<tag>.tmp, stem_VERIFICA_<tag>_1.tmp, ...
std::string VerificationCopyCandidate(const std::string& original, const std::string& tag, unsigned attempt);

// A tag no earlier verification on this machine used: the process and the time, in microseconds.
std::string FreshCopyTag();

// Refuses (VerificationCopyError) when a server holds the original open (a copy of a file being
// written is no picture of it, and the server would not validate the file itself then either),
// when the original cannot be read, when its directory is short of room or the copy cannot be
// made there.
// `tag` goes into the copy's name (FreshCopyTag).
WorkingCopy MakeVerificationCopy(const std::string& original, const std::string& tag, RescueTempFiles& temps);

// How long each phase of a verification may take, from the file's size. Measured on this machine
// (BENCHMARKS.md, section 9): 200 MB validate in 0.35 s and read whole in 2.1 s; the bounds leave
// room for a loaded machine and a slow disk a hundred times over, and a minute or two for the
// smallest file. Past its bound a phase is ended and what was found until then stands.
struct VerificationBounds {
    std::chrono::seconds validation;
    std::chrono::seconds readCheck;
};
VerificationBounds BoundsFor(std::uint64_t fileBytes);

// Ends the server's work on the working copy once `after` has gone by: the copy is cut to no bytes,
// so the server's next read of it fails and its validation or backup ends. Nothing else ends an
// action the server runs on a file (a service has no cancel, and its start returns only when the
// validation is over); the copy is ours and is thrown away anyway. Destroying the object before
// the time leaves the copy alone.
class CopyDeadline {
public:
    CopyDeadline(const std::string& copy, std::chrono::steady_clock::duration after);
    ~CopyDeadline();
    CopyDeadline(const CopyDeadline&) = delete;
    CopyDeadline& operator=(const CopyDeadline&) = delete;

    // Whether the time ran out (and the copy was cut, where it could be).
    bool Passed() const noexcept { return passed_.load(); }

private:
    void Wait(std::chrono::steady_clock::time_point at) noexcept;

    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

inline constexpr const char* kVerifyHeldOpen =
    "O servidor está com o banco de dados %s aberto.\rFeche todas as conexões com ele antes da verificação.";
inline constexpr const char* kVerifyUnreadable = "Não foi possível ler o banco de dados %s: %s.";
inline constexpr const char* kVerifyNoSpace =
    "Espaço livre insuficiente em %s: a verificação trabalha numa cópia do banco e precisa de %s MB; há %s MB "
    "livres.";
inline constexpr const char* kVerifyCopyFailed = "Não foi possível copiar o banco de dados para %s: %s.";

}  // namespace tovanel
