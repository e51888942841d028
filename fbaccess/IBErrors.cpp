/*
 * Builds the access layer's exceptions and the helpers that turn a client-library status vector
 * into one. A failing call leaves its status in the calling thread's vector from
 * ThreadStatusVector. RaiseStatusError then collects that vector's error codes with StatusCodes,
 * its text with StatusMessage and its SQL code from the client library, and throws.
 * RaiseClientError fills a kind's format from ClientErrorFormat through FormatErrorText.
 * AttachmentUsableAfter and StatusHasCode only read codes, so callers can decide whether to go on
 * without an exception.
 */
#include "IBErrors.h"

#include "ClientLibrary.h"
#include "Text8Bit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace fbaccess {

Exception::Exception(std::string message) : FMessage(std::move(message)) {}

const char* Exception::what() const noexcept { return FMessage.c_str(); }

EIBError::EIBError(int32_t ASQLCode, std::string Msg) : EDatabaseError(std::move(Msg)), FSQLCode(ASQLCode) {}

EIBError::EIBError(int32_t ASQLCode, int32_t AIBErrorCode, std::string Msg)
    : EDatabaseError(std::move(Msg)), FSQLCode(ASQLCode), FIBErrorCode(AIBErrorCode) {
    // A zero code is not recorded, so Codes() stays empty for an error that carries none.
    if (AIBErrorCode != 0) FCodes.push_back(AIBErrorCode);
}

// Members initialize in declaration order, so FIBErrorCode reads the front of ACodes before FCodes
// moves it away; an empty list gives 0.
EIBError::EIBError(int32_t ASQLCode, std::vector<ISC_STATUS> ACodes, std::string Msg)
    : EDatabaseError(std::move(Msg)),
      FSQLCode(ASQLCode),
      FIBErrorCode(ACodes.empty() ? 0 : static_cast<int32_t>(ACodes.front())),
      FCodes(std::move(ACodes)) {}

bool EIBError::HasCode(ISC_STATUS code) const noexcept {
    return std::find(FCodes.begin(), FCodes.end(), code) != FCodes.end();
}

namespace {

constexpr ISC_STATUS kUnusable[] = {isc_bug_check, isc_lost_db_connection, isc_net_read_err, isc_net_write_err,
                                    isc_conn_lost, isc_shutdown,           isc_att_shutdown, isc_network_error};

}  // namespace

// True for an empty list. One listed code at any position, not only the primary, makes it false.
bool AttachmentUsableAfter(std::span<const ISC_STATUS> codes) noexcept {
    return std::none_of(codes.begin(), codes.end(), [](ISC_STATUS code) {
        return std::find(std::begin(kUnusable), std::end(kUnusable), code) != std::end(kUnusable);
    });
}

EOSError::EOSError(int code, const std::string& description)
    : Exception("System Error.  Code: " + std::to_string(code) + ".\r\n" + description), FErrorCode(code) {}

EConvertError EConvertError::InvalidInteger(std::string_view value) {
    return EConvertError("''" + std::string(value) + "'' is not a valid integer value");
}

std::string_view ClientErrorFormat(TIBClientErrorKind kind) {
    switch (kind) {
        case ceUnknownError: return "Unknown error";
        case ceLibraryMissing:
            return "InterBase library gds32.dll not found in the path. Please install InterBase to use this "
                   "functionality";
        case ceVersion6Function:
            return "%s is an InterBase 6 function. Please upgrade to InterBase 6 to use this functonality";
        case ceOperationCancelled: return "Operation cancelled at user's request";
        case ceDPBConstantUnsupported: return "DPB Constant (isc_dpb_%s) is unsupported";
        case ceDatabaseClosed: return "Cannot perform operation -- DB is not open";
        case ceDatabaseOpen: return "Cannot perform operation -- DB is currently open";
        case ceDatabaseNameMissing: return "Database name is missing";
        case ceSPBConstantNotSupported: return "SPB Constant Not supported";
        case ceSPBConstantUnknown: return "SPB Constant Unknown";
        case ceServiceNotAttached: return "Cannot perform operation -- service is not attached";
        case ceServiceAttached: return "Cannot perform operation -- service is attached";
        case ceServerNameMissing: return "Server Name Missing";
        case ceQueryParamsError: return "Query Parameters missing or incorrect";
        case ceStartParamsError: return "start Parameters missing or incorrect";
        case ceOutputParsingError: return "Unexpected Output buffer value";
        case ceDPBConstantUnknown: return "DPB Constant (%s) is unknown";
        case ceTransactionNotActive: return "Cannot perform operation -- transaction is not active";
        case ceStatementFreed: return "Cannot perform operation -- statement was moved or freed";
        case ceNoCursor: return "Cannot fetch -- statement has no open cursor";
        case ceIndexOutOfRange: return "%s index %d is out of range (the statement has %d)";
        case ceTypeMismatch: return "%s %d (%s) is %s and cannot be used as %s";
        case ceValueOutOfRange: return "Value %s does not fit %s %d (%s) of type %s";
        case ceRowShapeMismatch: return "Cannot copy the row: %s";
        case ceForeignTransaction: return "Cannot perform operation -- transaction belongs to another attachment";
        case ceSqlTextTooLong: return "SQL text of %d bytes is longer than %d bytes";
    }
    // Reached only for a value outside the named kinds, since each enumerator returns inside the
    // switch.
    return "Unknown error";
}

namespace {

std::string ArgText(const TErrorArg& arg) {
    if (const auto* text = std::get_if<std::string>(&arg)) return *text;
    // Any argument that is not a text holds the integer alternative, written in decimal.
    return std::to_string(std::get<int64_t>(arg));
}

}  // namespace

// Traced: the format "%s index %d is out of range (the statement has %d)" with the arguments
// {"Column", 7} gives "Column index 7 is out of range (the statement has )". The third placeholder
// finds no argument, still advances next, and leaves its place empty.
std::string FormatErrorText(std::string_view format, std::span<const TErrorArg> args) {
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A lone '%' as the last character is copied as it stands.
        if (c != '%' || i + 1 >= format.size()) {
            text += c;
            continue;
        }
        const char conversion = format[++i];
        if (conversion == 's' || conversion == 'd') {
            if (next < args.size()) text += ArgText(args[next]);
            ++next;
        } else if (conversion == '%') {
            text += '%';
        } else {
            text += c;
            text += conversion;
        }
    }
    return text;
}

ISC_STATUS* ThreadStatusVector() noexcept {
    // Each thread gets its own zero-initialized vector, so calls on different threads never write
    // into the same status.
    thread_local std::array<ISC_STATUS, kStatusVectorLength> vector{};
    return vector.data();
}

std::vector<ISC_STATUS> StatusCodes(const ISC_STATUS* status, std::size_t length) {
    std::vector<ISC_STATUS> codes;
    const ISC_STATUS* const end = status + length;
    // Walks clusters of a type word and its value. A cstring cluster carries a length and a
    // pointer, so it takes three words; every other type takes two. The walk stops at isc_arg_end
    // or when no full pair remains. Example: {isc_arg_gds, A, isc_arg_string, p, isc_arg_gds, B,
    // isc_arg_end} yields {A, B}.
    for (const ISC_STATUS* word = status; word + 1 < end && *word != isc_arg_end;) {
        if (*word == isc_arg_gds) codes.push_back(word[1]);
        word += *word == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string StatusMessage(const ISC_STATUS* status) {
    constexpr std::size_t kLineBufferSize = 20480;
    const auto library = GDSLibraryInstance();
    // The buffer has one zeroed element beyond the length that strnlen checks, so reading a line
    // never runs past it.
    std::vector<ISC_SCHAR> line(kLineBufferSize + 1, 0);
    // The client library advances its own cursor; the vector itself stays as it is.
    auto* cursor = const_cast<ISC_STATUS*>(status);
    std::string text;
    // Each call writes the next message line and moves cursor past the clusters it used; a result
    // of 0 or less ends the loop.
    while (library->isc_interprete(line.data(), &cursor) > 0) {
        if (!text.empty() && text.back() != '\n') text += "\r\n";
        // Lines come in the local 8-bit code page and are converted to UTF-8.
        text += FromLocal8Bit(std::string_view(line.data(), strnlen(line.data(), kLineBufferSize)));
    }
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}
#pragma GCC diagnostic pop

void RaiseStatusError() {
    const ISC_STATUS* status = ThreadStatusVector();
    std::vector<ISC_STATUS> codes = StatusCodes(status, kStatusVectorLength);
    // The primary code as it stands, even in a vector that does not start with an error cluster.
    if (codes.empty() || codes.front() != status[1]) codes.insert(codes.begin(), status[1]);
    // The client library maps the whole vector to one SQL code; only -551 selects the role-error
    // class.
    const auto sqlCode = static_cast<int32_t>(GDSLibraryInstance()->isc_sqlcode(status));
    std::string text = StatusMessage(status);
    if (sqlCode == -551) throw EIBInterBaseRoleError(sqlCode, std::move(codes), std::move(text));
    throw EIBInterBaseError(sqlCode, std::move(codes), std::move(text));
}

void RaiseClientError(TIBClientErrorKind kind, std::initializer_list<TErrorArg> args) {
    // The kind's ordinal becomes the SQLCode; IBErrorCode stays 0 and Codes stays empty.
    throw EIBClientError(static_cast<int32_t>(kind),
                         FormatErrorText(ClientErrorFormat(kind), std::span(args.begin(), args.size())));
}

bool StatusHasCode(std::initializer_list<ISC_STATUS> codes) {
    const ISC_STATUS* word = ThreadStatusVector();
    const ISC_STATUS* const end = word + kStatusVectorLength;
    bool found = false;
    // Scanning stops at a zero word (isc_arg_end), at the end of the vector or at the first match.
    // Only gds and number clusters have their value compared; cstring clusters skip three words,
    // any other type two.
    while (word < end && *word != 0 && !found) {
        switch (*word) {
            case isc_arg_gds:
            case isc_arg_number:
                ++word;
                // A type word in the last slot has no value to compare, so the answer is false.
                if (word >= end) return false;
                for (ISC_STATUS code : codes) {
                    if (*word == code) {
                        found = true;
                        break;
                    }
                }
                ++word;
                break;
            case isc_arg_cstring: word += 3; break;
            default: word += 2; break;
        }
    }
    return found;
}

ISC_STATUS CheckStatusResult(ISC_STATUS ErrCode, bool RaiseError) {
    // ErrCode 0 means success. A negative value is returned without raising, even when RaiseError
    // is set.
    if (RaiseError && ErrCode > 0) RaiseStatusError();
    return ErrCode;
}

}  // namespace fbaccess
