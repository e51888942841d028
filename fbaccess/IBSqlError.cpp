/*
 * Turns the calling thread's client status into exceptions for the SQL path. RaiseSqlError reads
 * the error codes, the SQL code and the message text. If any code marks a lost connection, it
 * force-closes the database, then throws the requested exception type. The template is
 * instantiated here for EIBSqlError and EIBBlobError only.
 */
#include "IBSqlError.h"

#include "ClientLibrary.h"
#include "IBDatabase.h"

#include <algorithm>
#include <initializer_list>

namespace fbaccess {

namespace {

// A lost connection is found when any one of these codes appears anywhere in the vector, not only
// in the primary position.
constexpr ISC_STATUS kLostConnection[] = {isc_lost_db_connection, isc_net_read_err, isc_net_write_err};

// True when some element of codes is also in wanted; an empty span on either side gives false.
bool Contains(std::span<const ISC_STATUS> codes, std::span<const ISC_STATUS> wanted) noexcept {
    return std::any_of(codes.begin(), codes.end(),
                       [&](ISC_STATUS code) { return std::find(wanted.begin(), wanted.end(), code) != wanted.end(); });
}

}  // namespace

std::vector<ISC_STATUS> StatusCodes(const ISC_STATUS* status) { return StatusCodes(status, ISC_STATUS_LENGTH); }

EIBSqlError::EIBSqlError(int32_t sqlCode, std::vector<ISC_STATUS> codes, std::string message)
    : EIBInterBaseError(sqlCode, std::move(codes), std::move(message)) {}

EIBBlobLimitError::EIBBlobLimitError(std::size_t length, std::size_t limit)
    : EIBError(0, 0,
               "Blob of " + std::to_string(length) + " bytes is larger than the limit of " + std::to_string(limit) +
                   " bytes"),
      FLength(length),
      FLimit(limit) {}

template <typename E>
void RaiseSqlError(TIBDatabase& database) {
    const ISC_STATUS* status = ThreadStatusVector();
    std::vector<ISC_STATUS> codes = StatusCodes(status);
    const auto sqlCode = static_cast<int32_t>(database.GDSLibrary().isc_sqlcode(status));
    std::string text = StatusMessage(status);
    // Codes, SQL code and text are all taken before ForceClose, so the exception carries the
    // failing call's status.
    if (Contains(codes, kLostConnection)) database.ForceClose();
    throw E(sqlCode, std::move(codes), std::move(text));
}

// The template body exists only in this file, so using RaiseSqlError with any other exception type
// would fail to link.
template void RaiseSqlError<EIBSqlError>(TIBDatabase&);
template void RaiseSqlError<EIBBlobError>(TIBDatabase&);

}  // namespace fbaccess
