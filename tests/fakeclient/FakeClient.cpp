// The scripted entry points of the fake client library, with the client's own prototypes from
// ibase.h (so a wrong signature does not compile), and the test-side API of FakeClient.h.
#include "FakeClient.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#ifndef FAKE_CLIENT_MAJOR
// Used by isc_get_client_major_version and the version text unless the build defines its own
// value.
#define FAKE_CLIENT_MAJOR 3
#endif
#ifndef FAKE_CLIENT_MINOR
#define FAKE_CLIENT_MINOR 0
#endif
// Two levels are needed so that the macro arguments expand before they are stringized:
// FAKE_CLIENT_VERSION_TEXT(FAKE_CLIENT_MAJOR, FAKE_CLIENT_MINOR) becomes "3" "." "0", which joins
// to "3.0" with the defaults.
#define FAKE_CLIENT_TEXT(x) #x
#define FAKE_CLIENT_VERSION_TEXT(major, minor) FAKE_CLIENT_TEXT(major) "." FAKE_CLIENT_TEXT(minor)

namespace fakeclient {

namespace {

// The one script shared by every entry point and the test side, always reached through State() and
// its lock. Recorded calls grow in order, replies form one FIFO per function name, messages feed
// isc_interprete and sqlCodes feed isc_sqlcode.
struct TState {
    std::mutex lock;
    std::vector<Call> calls;
    std::map<std::string, std::deque<Reply>> replies;
    std::map<ISC_STATUS, std::string> messages;
    std::map<ISC_STATUS, ISC_LONG> sqlCodes;
    // Texts that scripted status vectors point to. Kept for the whole process: a caller may
    // read its status vector long after the test has reset the script.
    std::deque<std::string> texts;
    // Handles given to attaches that script no handle count up from here; Reset sets the counter
    // back, so the first unscripted attach after a reset always gets 100.
    unsigned nextHandle = 100;
};

// A function-local static, so the state is built on first use and shared across threads and
// between this file's entry points and the detail helpers.
TState& State() {
    static TState state;
    return state;
}

Arg Number(std::string name, int64_t value) {
    Arg arg;
    arg.name = std::move(name);
    arg.number = value;
    return arg;
}

// The length is recorded as the number even when data is null, so a test can tell a null block
// with a stated length from an empty one.
Arg Block(std::string name, const void* data, std::size_t length) {
    Arg arg;
    arg.name = std::move(name);
    arg.isNull = data == nullptr;
    arg.number = static_cast<int64_t>(length);
    if (data != nullptr) arg.bytes.assign(static_cast<const char*>(data), length);
    return arg;
}

// Only the address and its nullness are kept, never the pointed-to data.
Arg Pointer(std::string name, const void* pointer) {
    Arg arg;
    arg.name = std::move(name);
    arg.isNull = pointer == nullptr;
    arg.number = static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer));
    return arg;
}

void Record(std::string function, std::vector<Arg> args) {
    std::lock_guard guard(State().lock);
    State().calls.push_back(Call{std::move(function), std::move(args)});
}

// Replies are consumed first-in first-out per function; std::nullopt means nothing is queued, and
// Take then answers with a default Reply.
std::optional<Reply> NextReply(const std::string& function) {
    std::lock_guard guard(State().lock);
    auto found = State().replies.find(function);
    if (found == State().replies.end() || found->second.empty()) return std::nullopt;
    Reply reply = std::move(found->second.front());
    found->second.pop_front();
    return reply;
}

// A deque keeps earlier elements in place when it grows at the end, so each returned c_str stays
// valid; Reset never clears texts.
const char* KeepText(const std::string& text) {
    std::lock_guard guard(State().lock);
    return State().texts.emplace_back(text).c_str();
}

// Writes the reply's status words into the caller's vector; answers the call's result.
ISC_STATUS WriteStatus(ISC_STATUS* status, const Reply& reply) {
    // With no scripted words, this default vector reads as success (isc_arg_gds, 0, isc_arg_end)
    // and the rest stays zero.
    ISC_STATUS words[ISC_STATUS_LENGTH] = {isc_arg_gds, 0, isc_arg_end};
    std::size_t count = 0;
    ISC_STATUS previousType = 0;
    for (const StatusWord& word : reply.status) {
        // Stops while two slots remain, which leaves room for the closing isc_arg_end even when a
        // cstring cluster needs both its length and its pointer.
        if (count + 2 >= ISC_STATUS_LENGTH) break;
        if (!word.isText) {
            words[count++] = word.value;
            previousType = word.value;
            continue;
        }
        const char* text = KeepText(word.text);
        // A cstring cluster is type, length, pointer, so the length word is inserted here. For
        // example, {isc_arg_cstring, "abc"} becomes isc_arg_cstring, 3, pointer. After any other
        // type, only the pointer is written.
        if (previousType == isc_arg_cstring) words[count++] = static_cast<ISC_STATUS>(word.text.size());
        words[count++] = reinterpret_cast<ISC_STATUS>(text);
    }
    // When count is zero the default success vector above is kept untouched.
    if (count > 0) words[count] = isc_arg_end;
    // The whole ISC_STATUS_LENGTH array is copied, so the caller's vector must be at least that
    // long.
    if (status != nullptr) std::memcpy(status, words, sizeof words);
    // A scripted result overrides the status. Otherwise the call answers the first code:
    // Failure(c, ...) returns c, and an empty reply returns 0.
    if (reply.result) return *reply.result;
    return words[0] == isc_arg_gds ? words[1] : 0;
}

// An unscripted call gets a lone isc_info_end byte, so the caller's parse of the info buffer ends
// at once. The output is cut at length and no terminator is added.
void WriteOutput(const Reply& reply, bool scripted, ISC_SCHAR* buffer, std::size_t length) {
    if (buffer == nullptr || length == 0) return;
    const std::string bytes = scripted ? reply.output : std::string(1, static_cast<char>(isc_info_end));
    std::memcpy(buffer, bytes.data(), std::min(bytes.size(), length));
}

// scripted tells a reply taken from the queue from the default one used when the queue is empty.
struct Answer {
    Reply reply;
    bool scripted;
};

// ---- calls held inside the fake ----------------------------------------------------------
// Kept apart from the script: a held call waits here, outside the script's lock, until the test
// releases it, as the server holds a service start until the action has ended.

struct THolds {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, int> asked;  // function: calls still let through before one is held
    int held = 0;                      // calls waiting now
    int released = 0;                  // releases not yet taken by a held call
};

// Kept in its own singleton with its own lock, so a held call never blocks the script's lock while
// it waits.
THolds& Holds() {
    static THolds holds;
    return holds;
}

// Only a guard against a test that forgets to release: the call then answers anyway.
constexpr auto kHoldGuard = std::chrono::seconds(60);

// Counts calls down and holds only the one that finds the count at zero. With
// HoldNext("isc_service_start", 1), the first start passes and the second waits. The entry is
// erased, so each HoldNext holds at most one call.
void HoldIfAsked(const std::string& function) {
    THolds& holds = Holds();
    std::unique_lock guard(holds.lock);
    const auto found = holds.asked.find(function);
    if (found == holds.asked.end()) return;
    if (found->second > 0) {
        --found->second;
        return;
    }
    holds.asked.erase(found);
    ++holds.held;
    holds.changed.notify_all();
    // The notify above wakes WaitUntilHolding. This wait ends on a Release or after kHoldGuard.
    holds.changed.wait_for(guard, kHoldGuard, [&] { return holds.released > 0; });
    // After a timeout no release may be pending, so the count is only decreased when one exists.
    if (holds.released > 0) --holds.released;
    --holds.held;
    holds.changed.notify_all();
}

// ---- the script ----------------------------------------------------------------------------

Answer Take(const std::string& function) {
    // The hold comes before the reply is taken, so replies pushed while a call is held still reach
    // that call.
    HoldIfAsked(function);
    auto reply = NextReply(function);
    return Answer{reply ? std::move(*reply) : Reply{}, reply.has_value()};
}

// A scripted handle wins; otherwise the next number from the shared counter is used.
unsigned NewHandle(const Reply& reply) {
    if (reply.handle) return *reply.handle;
    std::lock_guard guard(State().lock);
    return State().nextHandle++;
}

// A length of zero means the name is NUL-terminated; a null name gives an empty string.
std::string CountedName(const ISC_SCHAR* name, std::size_t length) {
    if (name == nullptr) return {};
    return std::string(name, length != 0 ? length : std::strlen(name));
}

// Codes without a SetMessage text get "fake error " and the number, for example "fake error 42".
std::string MessageFor(ISC_STATUS code) {
    std::lock_guard guard(State().lock);
    auto found = State().messages.find(code);
    return found != State().messages.end() ? found->second : "fake error " + std::to_string(code);
}

// The text of one argument cluster at v (types 2, 3, 4, 5), advancing v past it.
std::string ArgumentText(const ISC_STATUS*& v) {
    // A cstring cluster is three words (type, length, pointer), a number is two and printed in
    // decimal, and string or interpreted clusters are a type and a pointer to a NUL-terminated
    // text.
    switch (v[0]) {
        case isc_arg_cstring: {
            std::string text(reinterpret_cast<const char*>(v[2]), static_cast<std::size_t>(v[1]));
            v += 3;
            return text;
        }
        case isc_arg_number: {
            std::string text = std::to_string(v[1]);
            v += 2;
            return text;
        }
        default: {
            std::string text = reinterpret_cast<const char*>(v[1]);
            v += 2;
            return text;
        }
    }
}

// The cluster types that ArgumentText can read; isc_interprete uses them to tell arguments from
// other clusters.
bool IsArgument(ISC_STATUS type) {
    return type == isc_arg_string || type == isc_arg_cstring || type == isc_arg_number || type == isc_arg_interpreted;
}

// The scripted answer of an attach: on success the handle is set (to the script's or a new one).
ISC_STATUS AnswerAttach(const char* function, ISC_STATUS* status, FB_API_HANDLE* handle) {
    // The handle is written only on success, so a failed attach leaves the caller's handle as it
    // was.
    Answer answer = Take(function);
    const ISC_STATUS result = WriteStatus(status, answer.reply);
    if (result == 0 && handle != nullptr) *handle = NewHandle(answer.reply);
    return result;
}

// The scripted answer of a detach: on success the handle is cleared.
ISC_STATUS AnswerDetach(const char* function, ISC_STATUS* status, FB_API_HANDLE* handle) {
    Answer answer = Take(function);
    const ISC_STATUS result = WriteStatus(status, answer.reply);
    if (result == 0 && handle != nullptr) *handle = 0;
    return result;
}

}  // namespace

// Answers the first argument of that name and throws std::out_of_range naming both the function
// and the argument when there is none.
const Arg& Call::Get(const std::string& name) const {
    for (const Arg& arg : args)
        if (arg.name == name) return arg;
    throw std::out_of_range(function + " has no argument " + name);
}

// Builds isc_arg_gds, code, the arguments, isc_arg_end. Text words get their pointers, and cstring
// lengths, only when WriteStatus writes the vector.
Reply Failure(ISC_STATUS code, std::vector<StatusWord> arguments) {
    Reply reply;
    reply.status.emplace_back(static_cast<ISC_STATUS>(isc_arg_gds));
    reply.status.emplace_back(code);
    for (StatusWord& word : arguments) reply.status.push_back(std::move(word));
    reply.status.emplace_back(static_cast<ISC_STATUS>(isc_arg_end));
    return reply;
}

Reply Output(std::string bytes) {
    Reply reply;
    reply.output = std::move(bytes);
    return reply;
}

Reply Handle(unsigned handle) {
    Reply reply;
    reply.handle = handle;
    return reply;
}

// Clears the script and the pending holds. The held and released counts are left alone, so a call
// already waiting still needs a Release or the guard. Texts are kept.
void Reset() {
    std::lock_guard guard(State().lock);
    State().calls.clear();
    State().replies.clear();
    State().messages.clear();
    State().sqlCodes.clear();
    State().nextHandle = 100;
    std::lock_guard holdGuard(Holds().lock);
    Holds().asked.clear();
}

// Appends, so replies pushed for one function are answered in the order they were pushed.
void Push(const std::string& function, Reply reply) {
    std::lock_guard guard(State().lock);
    State().replies[function].push_back(std::move(reply));
}

std::size_t Pending(const std::string& function) {
    std::lock_guard guard(State().lock);
    auto found = State().replies.find(function);
    return found == State().replies.end() ? 0 : found->second.size();
}

// Answers a copy, so callers can iterate without the lock while the fake keeps recording.
std::vector<Call> Calls() {
    std::lock_guard guard(State().lock);
    return State().calls;
}

std::vector<Call> CallsTo(const std::string& function) {
    std::vector<Call> selected;
    for (Call& call : Calls())
        if (call.function == function) selected.push_back(std::move(call));
    return selected;
}

// Keeps the order of the calls and drops every call whose name is in except.
std::vector<std::string> CallNames(std::initializer_list<std::string> except) {
    std::vector<std::string> names;
    for (const Call& call : Calls()) {
        bool skip = false;
        for (const std::string& name : except) skip = skip || call.function == name;
        if (!skip) names.push_back(call.function);
    }
    return names;
}

void SetMessage(ISC_STATUS code, std::string text) {
    std::lock_guard guard(State().lock);
    State().messages[code] = std::move(text);
}

void SetSqlCode(ISC_STATUS code, ISC_LONG sqlCode) {
    std::lock_guard guard(State().lock);
    State().sqlCodes[code] = sqlCode;
}

// Replaces any earlier count for the function, so only the latest HoldNext for a name applies.
void HoldNext(const std::string& function, int letThrough) {
    std::lock_guard guard(Holds().lock);
    Holds().asked[function] = letThrough;
}

bool Holding() {
    std::lock_guard guard(Holds().lock);
    return Holds().held > 0;
}

// Answers true as soon as a call is held, and false if none is held within limit.
bool WaitUntilHolding(std::chrono::milliseconds limit) {
    THolds& holds = Holds();
    std::unique_lock guard(holds.lock);
    return holds.changed.wait_for(guard, limit, [&] { return holds.held > 0; });
}

// A release is counted only for a held call not yet released: with one held call, a first Release
// sets released to 1 and a second changes nothing. A Release made before any call is held is lost.
void Release() {
    std::lock_guard guard(Holds().lock);
    if (Holds().held > Holds().released) ++Holds().released;
    Holds().changed.notify_all();
}

// Used by the C stubs of the entry points that only have to exist.
extern "C" void fake_client_record_stub(const char* function) { Record(function, {}); }

}  // namespace fakeclient

using namespace fakeclient;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

extern "C" {

// The handle is recorded as it was before the call, and a negative dpb length is recorded as an
// empty block.
ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* status, short nameLength, const ISC_SCHAR* name,
                                          isc_db_handle* handle, short dpbLength, const ISC_SCHAR* dpb) {
    Record("isc_attach_database",
           {Pointer("status", status), Number("name_length", nameLength),
            Block("name", name, CountedName(name, static_cast<unsigned short>(nameLength)).size()),
            Number("handle", handle != nullptr ? *handle : 0), Number("dpb_length", dpbLength),
            Block("dpb", dpb, dpbLength > 0 ? static_cast<std::size_t>(dpbLength) : 0)});
    return AnswerAttach("isc_attach_database", status, handle);
}

ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS* status, isc_db_handle* handle) {
    Record("isc_detach_database", {Pointer("status", status), Number("handle", handle != nullptr ? *handle : 0)});
    return AnswerDetach("isc_detach_database", status, handle);
}

// The output buffer is filled only when the status answers success.
ISC_STATUS ISC_EXPORT isc_database_info(ISC_STATUS* status, isc_db_handle* handle, short itemLength,
                                        const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) {
    Record("isc_database_info", {Pointer("status", status), Number("handle", handle != nullptr ? *handle : 0),
                                 Number("item_length", itemLength),
                                 Block("items", items, itemLength > 0 ? static_cast<std::size_t>(itemLength) : 0),
                                 Number("buffer_length", bufferLength)});
    Answer answer = Take("isc_database_info");
    const ISC_STATUS result = WriteStatus(status, answer.reply);
    if (result == 0)
        WriteOutput(answer.reply, answer.scripted, buffer,
                    bufferLength > 0 ? static_cast<std::size_t>(bufferLength) : 0);
    return result;
}

// Reads little-endian bytes whose last byte carries the sign. {0x34, 0x12} gives 0x1234 = 4660,
// and {0xFF, 0xFF} gives 255 + (-1 << 8) = -1. Lengths outside 1..4 and null bytes answer 0.
ISC_LONG ISC_EXPORT isc_vax_integer(const ISC_SCHAR* bytes, short length) {
    Record("isc_vax_integer",
           {Block("bytes", bytes, length > 0 ? static_cast<std::size_t>(length) : 0), Number("length", length)});
    if (bytes == nullptr || length <= 0 || length > 4) return 0;
    // Least significant byte first; the last byte carries the sign.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    ISC_LONG value = 0;
    int shift = 0;
    for (short i = 0; i + 1 < length; ++i, shift += 8)
        value += static_cast<ISC_LONG>(static_cast<uint32_t>(p[i]) << shift);
    value += static_cast<ISC_LONG>(static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[length - 1])))
                                   << shift);
    return value;
}

ISC_LONG ISC_EXPORT isc_sqlcode(const ISC_STATUS* status) {
    Record("isc_sqlcode", {Pointer("status", status), Number("code", status != nullptr ? status[1] : 0)});
    // A null vector, a vector that does not start with isc_arg_gds, or a zero code is not an
    // error, so it answers 0.
    if (status == nullptr || status[0] != isc_arg_gds || status[1] == 0) return 0;
    std::lock_guard guard(State().lock);
    // Walks the clusters and answers the mapped SQL code of the first isc_arg_gds code that
    // SetSqlCode knows, or -999 when none is mapped.
    for (const ISC_STATUS* v = status; v < status + ISC_STATUS_LENGTH && *v != isc_arg_end;) {
        if (*v == isc_arg_gds) {
            auto found = State().sqlCodes.find(v[1]);
            if (found != State().sqlCodes.end()) return found->second;
            v += 2;
        } else {
            // cstring clusters span three words; every other cluster is taken as two.
            v += *v == isc_arg_cstring ? 3 : 2;
        }
    }
    return -999;
}

// Formats one message per call and advances *cursor past the clusters it used; 0 means nothing is
// left. The buffer takes the text and its NUL with no size check.
ISC_LONG ISC_EXPORT isc_interprete(ISC_SCHAR* buffer, ISC_STATUS** cursor) {
    Record("isc_interprete", {});
    if (buffer == nullptr || cursor == nullptr || *cursor == nullptr) return 0;
    const ISC_STATUS* v = *cursor;
    std::string text;
    // Clusters that carry no message (e.g. an SQL state) are passed over.
    while (*v != isc_arg_end && text.empty()) {
        if (*v == isc_arg_gds) {
            text = MessageFor(v[1]);
            v += 2;
            // Arguments fill the markers in order: "table @1 missing" with the string "X" becomes
            // "table X missing". An argument with no marker is dropped.
            for (int n = 1; IsArgument(*v); ++n) {
                const std::string argument = ArgumentText(v);
                const std::string mark = "@" + std::to_string(n);
                if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), argument);
            }
        } else if (IsArgument(*v)) {
            text = ArgumentText(v);
        } else {
            // Other clusters are skipped two words at a time.
            v += 2;
        }
    }
    *cursor = const_cast<ISC_STATUS*>(v);
    if (text.empty()) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<ISC_LONG>(text.size());
}

#ifndef FAKE_CLIENT_NO_ROLLBACK_RETAINING
ISC_STATUS ISC_EXPORT isc_service_attach(ISC_STATUS* status, unsigned short nameLength, const ISC_SCHAR* name,
                                         isc_svc_handle* handle, unsigned short spbLength, const ISC_SCHAR* spb) {
    Record("isc_service_attach", {Pointer("status", status), Number("name_length", nameLength),
                                  Block("name", name, CountedName(name, nameLength).size()),
                                  Number("handle", handle != nullptr ? *handle : 0), Number("spb_length", spbLength),
                                  Block("spb", spb, spbLength)});
    // Shares the attach answering, so a service handle comes from the same counter as database
    // handles.
    return AnswerAttach("isc_service_attach", status, handle);
}

ISC_STATUS ISC_EXPORT isc_service_detach(ISC_STATUS* status, isc_svc_handle* handle) {
    Record("isc_service_detach", {Pointer("status", status), Number("handle", handle != nullptr ? *handle : 0)});
    return AnswerDetach("isc_service_detach", status, handle);
}

// Answers only a status, with no output. This is where HoldNext usually applies, since Take holds
// the call before its reply is read.
ISC_STATUS ISC_EXPORT isc_service_start(ISC_STATUS* status, isc_svc_handle* handle, isc_resv_handle* reserved,
                                        unsigned short spbLength, const ISC_SCHAR* spb) {
    Record("isc_service_start",
           {Pointer("status", status), Number("handle", handle != nullptr ? *handle : 0), Pointer("reserved", reserved),
            Number("spb_length", spbLength), Block("spb", spb, spbLength)});
    Answer answer = Take("isc_service_start");
    return WriteStatus(status, answer.reply);
}

ISC_STATUS ISC_EXPORT isc_service_query(ISC_STATUS* status, isc_svc_handle* handle, isc_resv_handle* reserved,
                                        unsigned short sendLength, const ISC_SCHAR* sendItems,
                                        unsigned short requestLength, const ISC_SCHAR* requestItems,
                                        unsigned short bufferLength, ISC_SCHAR* buffer) {
    Record("isc_service_query", {Pointer("status", status), Number("handle", handle != nullptr ? *handle : 0),
                                 Pointer("reserved", reserved), Number("send_length", sendLength),
                                 Block("send", sendItems, sendLength), Number("request_length", requestLength),
                                 Block("request", requestItems, requestLength), Number("buffer_length", bufferLength)});
    Answer answer = Take("isc_service_query");
    const ISC_STATUS result = WriteStatus(status, answer.reply);
    // As with isc_database_info, the buffer is written only on success.
    if (result == 0) WriteOutput(answer.reply, answer.scripted, buffer, bufferLength);
    return result;
}
#endif

#ifndef FAKE_CLIENT_NO_VERSION_QUERY
int ISC_EXPORT isc_get_client_major_version() {
    Record("isc_get_client_major_version", {});
    return FAKE_CLIENT_MAJOR;
}

int ISC_EXPORT isc_get_client_minor_version() {
    Record("isc_get_client_minor_version", {});
    return FAKE_CLIENT_MINOR;
}

// Copies with no size check, so the buffer must fit the whole version text.
void ISC_EXPORT isc_get_client_version(ISC_SCHAR* buffer) {
    Record("isc_get_client_version", {});
    if (buffer != nullptr)
        std::strcpy(buffer, "fake client " FAKE_CLIENT_VERSION_TEXT(FAKE_CLIENT_MAJOR, FAKE_CLIENT_MINOR));
}
#endif

}  // extern "C"

#pragma GCC diagnostic pop

// ---- Shared with the SQL section (FakeSql.cpp): the recording and answering helpers. ----
namespace fakeclient::detail {

// These wrappers let FakeSql.cpp record and answer through the same script and hold logic as the
// entry points here.
void RecordCall(std::string function, std::vector<Arg> args) { Record(std::move(function), std::move(args)); }

Arg NumberArg(std::string name, int64_t value) { return Number(std::move(name), value); }

Arg BlockArg(std::string name, const void* data, std::size_t length) { return Block(std::move(name), data, length); }

// Fills reply with the scripted or default answer and returns whether it came from the script.
bool TakeAnswer(const std::string& function, Reply& reply) {
    Answer answer = Take(function);
    reply = std::move(answer.reply);
    return answer.scripted;
}

ISC_STATUS WriteStatusWords(ISC_STATUS* status, const Reply& reply) { return WriteStatus(status, reply); }

void WriteOutputBytes(const Reply& reply, bool scripted, ISC_SCHAR* buffer, std::size_t length) {
    WriteOutput(reply, scripted, buffer, length);
}

}  // namespace fakeclient::detail
