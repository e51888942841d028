/*
 * Each call finds the service object behind a handle in a mutex-guarded table, makes the call with
 * its own client status, and copies that status into the caller's vector. Attach hands out handles
 * by counting up from 1. The texts a copied vector points to stay valid on the calling thread
 * until that thread's next status copy.
 */
#include "ServiceInterface.h"

#include <firebird/Interface.h>

#include <deque>
#include <string>

namespace fbaccess {

namespace {

// A status object of the client for one call, disposed of afterwards.
class TCallStatus {
public:
    // The status comes from the master and is disposed of once, in the destructor; copying is
    // deleted so no second object can dispose of it again.
    explicit TCallStatus(Firebird::IMaster* master) : FStatus(master->getStatus()), FWrapper(FStatus) {}
    ~TCallStatus() { FStatus->dispose(); }
    TCallStatus(const TCallStatus&) = delete;
    TCallStatus& operator=(const TCallStatus&) = delete;

    Firebird::CheckStatusWrapper* Get() noexcept { return &FWrapper; }

    // Copies the call's errors into the caller's vector, whole clusters only, and answers the
    // primary error code (0 after success), as the isc_ entry points do. The texts the vector
    // points to are kept for the thread until its next call, since this status is disposed of.
    ISC_STATUS CopyTo(ISC_STATUS* status, std::size_t length) {
        // A deque keeps earlier strings in place when one is appended, so pointers already written
        // into the vector stay valid for the rest of the loop.
        thread_local std::deque<std::string> texts;
        texts.clear();
        const intptr_t* errors =
            (FWrapper.getState() & Firebird::IStatus::STATE_ERRORS) ? FWrapper.getErrors() : nullptr;
        // A call with no error state (warnings alone included), an error vector not starting with
        // a gds code, or a first code of 0 all give {gds, 0, end} and 0.
        if (errors == nullptr || errors[0] != isc_arg_gds || errors[1] == 0) {
            status[0] = isc_arg_gds;
            status[1] = 0;
            status[2] = isc_arg_end;
            return 0;
        }
        std::size_t used = 0;
        // Each copied cluster takes two words and the end marker one more: with a length of 20,
        // nine clusters fit in words 0 to 17 and word 18 ends the vector.
        for (const intptr_t* word = errors; *word != isc_arg_end && used + 3 <= length;) {
            const intptr_t type = *word;
            // A counted string need not end in NUL; its copy does, so it goes out as a plain
            // two-word string cluster.
            if (type == isc_arg_cstring) {
                texts.emplace_back(reinterpret_cast<const char*>(word[2]), static_cast<std::size_t>(word[1]));
                word += 3;
            } else if (type == isc_arg_string || type == isc_arg_interpreted || type == isc_arg_sql_state) {
                texts.emplace_back(reinterpret_cast<const char*>(word[1]));
                word += 2;
            } else {
                // Numbers and codes are copied as their two words.
                status[used++] = type;
                status[used++] = word[1];
                word += 2;
                continue;
            }
            status[used++] = type == isc_arg_cstring ? isc_arg_string : type;
            status[used++] = reinterpret_cast<ISC_STATUS>(texts.back().c_str());
        }
        status[used] = isc_arg_end;
        return status[1];
    }

private:
    Firebird::IStatus* FStatus;
    Firebird::CheckStatusWrapper FWrapper;
};

const unsigned char* Bytes(const ISC_SCHAR* bytes) { return reinterpret_cast<const unsigned char*>(bytes); }

}  // namespace

TServiceInterface::TServiceInterface(Firebird::IMaster* Master, std::size_t StatusLength)
    : FMaster(Master), FProvider(Master->getDispatcher()), FStatusLength(StatusLength) {}

// The lock covers only the lookup; the returned object is used after it is released.
Firebird::IService* TServiceInterface::Find(isc_svc_handle Handle) {
    const std::lock_guard lock(FLock);
    const auto found = FServices.find(Handle);
    return found == FServices.end() ? nullptr : found->second;
}

ISC_STATUS TServiceInterface::BadHandle(ISC_STATUS* Status) const {
    Status[0] = isc_arg_gds;
    Status[1] = isc_bad_svc_handle;
    Status[2] = isc_arg_end;
    return Status[1];
}

// The name arrives with a length rather than a terminator, so it is copied to get a NUL-terminated
// text; on failure *Handle is left as it was.
ISC_STATUS TServiceInterface::Attach(ISC_STATUS* Status, unsigned short NameLength, const ISC_SCHAR* Name,
                                     isc_svc_handle* Handle, unsigned short SpbLength, const ISC_SCHAR* Spb) {
    TCallStatus status(FMaster);
    const std::string name(Name, NameLength);
    Firebird::IService* service = FProvider->attachServiceManager(status.Get(), name.c_str(), SpbLength, Bytes(Spb));
    const ISC_STATUS result = status.CopyTo(Status, FStatusLength);
    if (result != 0 || service == nullptr) return result;
    const std::lock_guard lock(FLock);
    *Handle = ++FLastHandle;
    FServices[*Handle] = service;
    return 0;
}

// The handle leaves the table before the detach, so it names nothing afterwards even when the
// detach fails, and *Handle becomes 0 either way.
ISC_STATUS TServiceInterface::Detach(ISC_STATUS* Status, isc_svc_handle* Handle) {
    Firebird::IService* service = Find(*Handle);
    if (service == nullptr) return BadHandle(Status);
    {
        const std::lock_guard lock(FLock);
        FServices.erase(*Handle);
    }
    TCallStatus status(FMaster);
    service->detach(status.Get());
    const ISC_STATUS result = status.CopyTo(Status, FStatusLength);
    // A detach that succeeded has released the object; one that failed leaves it to us.
    if (result != 0) service->release();
    *Handle = 0;
    return result;
}

ISC_STATUS TServiceInterface::Start(ISC_STATUS* Status, isc_svc_handle* Handle, unsigned short SpbLength,
                                    const ISC_SCHAR* Spb) {
    Firebird::IService* service = Find(*Handle);
    if (service == nullptr) return BadHandle(Status);
    TCallStatus status(FMaster);
    service->start(status.Get(), SpbLength, Bytes(Spb));
    return status.CopyTo(Status, FStatusLength);
}

ISC_STATUS TServiceInterface::Query(ISC_STATUS* Status, isc_svc_handle* Handle, unsigned short SendLength,
                                    const ISC_SCHAR* SendItems, unsigned short RequestLength,
                                    const ISC_SCHAR* RequestItems, unsigned short BufferLength, ISC_SCHAR* Buffer) {
    Firebird::IService* service = Find(*Handle);
    if (service == nullptr) return BadHandle(Status);
    TCallStatus status(FMaster);
    service->query(status.Get(), SendLength, Bytes(SendItems), RequestLength, Bytes(RequestItems), BufferLength,
                   reinterpret_cast<unsigned char*>(Buffer));
    return status.CopyTo(Status, FStatusLength);
}

}  // namespace fbaccess
