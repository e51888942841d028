/*
 * Attaches to and detaches from a database through the shared client binding, turning a list of
 * name=value lines into the database parameter block that the attach sends. BuildDPB maps each
 * line's name to its position in the name table, and AppendItem encodes the value by the class
 * ClassOf gives that code. PrepareDPB rebuilds the block only when the lines changed or a login
 * step supplied its own. DoConnect and CreateDatabase read the database's dialect after attaching,
 * and Call turns a lost connection into a forced close plus EIBInterBaseError. TIBDatabaseInfo
 * reads single integer items from an attached database.
 */
#include "IBDatabase.h"

#include "AsciiCase.h"
#include "IBErrors.h"
#include "ServerLimits.h"
#include "Text8Bit.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace fbaccess {

namespace {

// DPB item names; an item's code is its 1-based position.
constexpr std::array<std::string_view, 85> kDPBNames = {"cdd_pathname",
                                                        "allocation",
                                                        "journal",
                                                        "page_size",
                                                        "num_buffers",
                                                        "buffer_length",
                                                        "debug",
                                                        "garbage_collect",
                                                        "verify",
                                                        "sweep",
                                                        "enable_journal",
                                                        "disable_journal",
                                                        "dbkey_scope",
                                                        "number_of_users",
                                                        "trace",
                                                        "no_garbage_collect",
                                                        "damaged",
                                                        "license",
                                                        "sys_user_name",
                                                        "encrypt_key",
                                                        "activate_shadow",
                                                        "sweep_interval",
                                                        "delete_shadow",
                                                        "force_write",
                                                        "begin_log",
                                                        "quit_log",
                                                        "no_reserve",
                                                        "user_name",
                                                        "password",
                                                        "password_enc",
                                                        "sys_user_name_enc",
                                                        "interp",
                                                        "online_dump",
                                                        "old_file_size",
                                                        "old_num_files",
                                                        "old_file_name",
                                                        "old_start_page",
                                                        "old_start_seqno",
                                                        "old_start_file",
                                                        "drop_walfile",
                                                        "old_dump_id",
                                                        "wal_backup_dir",
                                                        "wal_chkptlen",
                                                        "wal_numbufs",
                                                        "wal_bufsize",
                                                        "wal_grp_cmt_wait",
                                                        "lc_messages",
                                                        "lc_ctype",
                                                        "cache_manager",
                                                        "shutdown",
                                                        "online",
                                                        "shutdown_delay",
                                                        "reserved",
                                                        "overwrite",
                                                        "sec_attach",
                                                        "disable_wal",
                                                        "connect_timeout",
                                                        "dummy_packet_interval",
                                                        "gbak_attach",
                                                        "sql_role_name",
                                                        "set_page_buffers",
                                                        "working_directory",
                                                        "sql_dialect",
                                                        "set_db_readonly",
                                                        "set_db_sql_dialect",
                                                        "gfix_attach",
                                                        "gstat_attach",
                                                        "gbak_ods_version",
                                                        "gbak_ods_minor_version",
                                                        "set_group_commit",
                                                        "gbak_validate",
                                                        "client_interbase_var",
                                                        "admin_option",
                                                        "flush_interval",
                                                        "instance_name",
                                                        "old_overwrite",
                                                        "archive_database",
                                                        "archive_journals",
                                                        "archive_sweep",
                                                        "archive_dumps",
                                                        "archive_recover",
                                                        "recover_until",
                                                        "force",
                                                        "preallocate",
                                                        "sys_encrypt_password"};

// The position of "lc_ctype" in the name table; BuildDPB takes the character set and code page
// from a line with this code.
constexpr uint8_t kDPBLcCtype = 48;

// How an item's value is encoded.
enum class TDPBClass { Unsupported, Text, DialectDigit, Number8, Fixed2, Fixed0, Number32 };

// Codes not listed fall to Unsupported, so a known name whose code has no case here is refused by
// AppendItem with ceDPBConstantUnsupported. Example: "user_name" at position 28 is Text, and
// "num_buffers" at 5 is Number8.
TDPBClass ClassOf(int code) {
    switch (code) {
        case 18:
        case 19:
        case 20:
        case 28:
        case 29:
        case 30:
        case 36:
        case 47:
        case 48:
        case 60:
        case 75:
        case 85: return TDPBClass::Text;
        case 63: return TDPBClass::DialectDigit;
        case 5:
        case 9:
        case 13:
        case 17:
        case 24:
        case 27:
        case 33:
        case 34:
        case 54: return TDPBClass::Number8;
        case 10: return TDPBClass::Fixed2;
        case 21:
        case 23:
        case 25:
        case 26: return TDPBClass::Fixed0;
        case 22: return TDPBClass::Number32;
        default: return TDPBClass::Unsupported;
    }
}

// Position of key in the name table (exact match), 0 when absent.
int DPBCode(std::string_view key) {
    // A linear search that keeps case; BuildDPB lowercases the name and strips the prefix first,
    // matching the table's lowercase bare names.
    for (std::size_t i = 0; i < kDPBNames.size(); ++i)
        if (kDPBNames[i] == key) return static_cast<int>(i + 1);
    return 0;
}

// Maps a character set name, compared exactly, to a code page; a name not in the table gives 0,
// which BuildDPB stores as is.
int32_t CodePageOf(std::string_view characterSet) {
    static constexpr std::pair<std::string_view, int32_t> kTable[] = {
        {"NONE", 1252},     {"UTF8", 65001},   {"UNICODE_FSS", 65001}, {"SJIS_0208", 932},   {"WIN1250", 1250},
        {"WIN1251", 1251},  {"WIN1252", 1252}, {"WIN1253", 1253},      {"WIN1254", 1254},    {"ASCII", 20127},
        {"DOS437", 437},    {"DOS850", 850},   {"DOS852", 852},        {"DOS857", 857},      {"DOS860", 860},
        {"DOS861", 861},    {"DOS863", 863},   {"DOS865", 865},        {"EUCJ_0208", 20936}, {"ISO8859_1", 28591},
        {"GB_2312", 52936}, {"KSC_5601", 949}};
    for (const auto& [name, codePage] : kTable)
        if (name == characterSet) return codePage;
    return 0;
}

// Every byte at or below 32 (space and control characters) counts as blank, so an empty text is
// blank too; BuildDPB skips lines whose name is blank.
bool IsBlank(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) > 32) return false;
    return true;
}

// The value read as a signed 32-bit integer (leading blanks and a sign allowed), else
// EConvertError with the value as written.
int32_t ToInteger(std::string_view value) {
    // Only spaces and tabs are stripped in front, and only a plus sign is removed; from_chars
    // handles a minus itself. Example: "  +12" reads 12, while "12 " fails because parsing stops
    // before the trailing blank. A value beyond the 32-bit range also fails, through
    // result_out_of_range.
    std::string_view digits = value;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw EConvertError::InvalidInteger(value);
    return number;
}

// What BuildDPB hands PrepareDPB: the block, plus the character set and code page from an lc_ctype
// line, or NONE and 1252 when there is none.
struct TDPBBuild {
    std::string block;
    std::string characterSet = "NONE";
    int32_t codePage = 1252;
};

// Appends one item of the class the code belongs to.
void AppendItem(TBlockWriter& writer, int code, std::string_view value, std::string_view valueAsWritten) {
    // code is always 1 to 85 here because BuildDPB refuses code 0 before calling, so code - 1
    // indexes the name table.
    const auto byteCode = static_cast<uint8_t>(code);
    const std::string itemName = "isc_dpb_" + std::string(kDPBNames[static_cast<std::size_t>(code - 1)]);
    switch (ClassOf(code)) {
        case TDPBClass::Unsupported:
            RaiseClientError(ceDPBConstantUnsupported, {std::string(kDPBNames[static_cast<std::size_t>(code - 1)])});
        case TDPBClass::Text:
            // A Text item carries a one-byte length, hence the 255-byte limit.
            if (value.size() > 0xFF) RaiseValueTooLong(value.size(), 0xFF, "Value of " + itemName);
            if (code == isc_dpb_user_name) CheckUserNameLength(value, "Value of " + itemName);
            writer.Item8(byteCode, value);
            return;
        case TDPBClass::DialectDigit: {
            // An empty value has no digit to rewrite; it is no dialect at all.
            if (value.empty()) throw EConvertError::InvalidInteger(valueAsWritten);
            if (value.size() > 0xFF) RaiseValueTooLong(value.size(), 0xFF, "Value of " + itemName);
            std::string digit(value);
            // Only the first character is rewritten, from a digit character to its number, so "3"
            // becomes the byte 3 inside a one-byte-length item; any further characters are sent
            // unchanged.
            digit[0] = static_cast<char>(digit[0] - '0');
            writer.Item8(byteCode, digit);
            return;
        }
        case TDPBClass::Number8:
            // The integer is cut to its low byte: 75 goes as code, 1, 75, while 300 goes as 44.
            // Errors quote the value as written, not its 8-bit form.
            writer.Byte(byteCode).Byte(1).Byte(static_cast<uint8_t>(ToInteger(valueAsWritten) & 0xFF));
            return;
        // These classes ignore the value: the item always carries the fixed byte 2 or 0.
        case TDPBClass::Fixed2: writer.Byte(byteCode).Byte(1).Byte(2); return;
        case TDPBClass::Fixed0: writer.Byte(byteCode).Byte(1).Byte(0); return;
        // A four-byte length followed by the value in the layout TBlockWriter::Int32 writes.
        case TDPBClass::Number32: writer.Byte(byteCode).Byte(4).Int32(ToInteger(valueAsWritten)); return;
    }
}

// The DPB of a parameter list; raises at the first line that cannot be encoded.
TDPBBuild BuildDPB(const TParamList& params) {
    TDPBBuild build;
    TBlockWriter writer;
    // The version byte comes first, and every item follows it.
    writer.Byte(isc_dpb_version1);
    for (const std::string& line : params.Lines()) {
        const std::string name = TParamList::NameOf(line);
        if (IsBlank(name)) continue;
        // Names compare case-insensitively, with an optional isc_dpb_ prefix: "ISC_DPB_User_Name"
        // becomes "user_name", code 28.
        std::string key = ToLocal8Bit(AsciiLower(name));
        if (key.starts_with("isc_dpb_")) key.erase(0, 8);
        const std::string valueAsWritten = TParamList::ValueOf(line);
        const int code = DPBCode(key);
        if (code == 0) RaiseClientError(ceDPBConstantUnknown, {name});
        // The 8-bit form goes into the block; the value as written feeds error messages and the
        // character set name.
        AppendItem(writer, code, ToLocal8Bit(valueAsWritten), valueAsWritten);
        // With several lc_ctype lines, the last one sets the character set.
        if (code == kDPBLcCtype) {
            build.characterSet = valueAsWritten;
            build.codePage = CodePageOf(valueAsWritten);
        }
    }
    // The block's length travels as a signed 16-bit count.
    if (writer.Size() > static_cast<std::size_t>(std::numeric_limits<int16_t>::max()))
        RaiseValueTooLong(writer.Size(), std::numeric_limits<int16_t>::max(), "Database parameter block");
    build.block = writer.Take();
    return build;
}

// Size of the buffers handed to isc_database_info; IntegerItem also bounds an item's length by it.
constexpr short kInfoReplyLength = 512;

}  // namespace

// CheckIBLoaded raises ceLibraryMissing when the client library cannot be loaded. FIBLoaded
// becomes true only after it returns, and the destructor does nothing without it.
TIBDatabase::TIBDatabase() : FGDSLibrary(GDSLibraryInstance()) {
    FIBLoaded = false;
    FGDSLibrary->CheckIBLoaded();
    FIBLoaded = true;
    // Editing Params while connected raises ceDatabaseOpen before the change takes effect; a
    // change that goes through marks the block for rebuilding by the next PrepareDPB.
    FDBParams.SetOnBeforeChange([this] { CheckInactive(); });
    FDBParams.SetOnChange([this] { FDBParamsChanged = true; });
}

TIBDatabase::~TIBDatabase() {
    if (!FIBLoaded || !Connected()) return;
    try {
        // If Close raises, ForceClose follows, which ignores a failed detach.
        Close();
    } catch (...) {
        try {
            ForceClose();
        } catch (...) {
            // Nothing may leave a destructor; the attachment is gone either way.
        }
    }
}

void TIBDatabase::SetDatabaseName(const std::string& value) {
    // Setting the same name is allowed even while connected; only a different name requires the
    // database to be closed.
    if (value == FDBName) return;
    CheckInactive();
    FDBName = value;
}

void TIBDatabase::SetConnected(bool value) {
    // Event order is BeforeConnect, attach, AfterConnect; a failing attach raises and skips
    // AfterConnect. Setting the current state does nothing and fires no event.
    if (value == Connected()) return;
    if (value) {
        if (BeforeConnect) BeforeConnect(*this);
        DoConnect();
        if (AfterConnect) AfterConnect(*this);
    } else {
        if (BeforeDisconnect) BeforeDisconnect(*this);
        DoDisconnect();
        if (AfterDisconnect) AfterDisconnect(*this);
    }
}

void TIBDatabase::CheckActive() const {
    if (!Connected()) RaiseClientError(ceDatabaseClosed);
}

void TIBDatabase::CheckInactive() const {
    if (Connected()) RaiseClientError(ceDatabaseOpen);
}

void TIBDatabase::CheckDatabaseName() const {
    if (FDBName.empty()) RaiseClientError(ceDatabaseNameMissing);
}

// Builds the DPB when Params changed since the last build (or a login step supplied its own
// lines). Block and count are stored together, and the mark cleared, only after a complete
// build: a failed build is tried again by the next attach instead of sending an older block.
void TIBDatabase::PrepareDPB() {
    // With a login prompt, OnLogin receives a copy of Params and may edit it. A missing handler or
    // a false answer cancels the connect; otherwise the block is built from the copy on every
    // attach.
    const bool login = FLoginPrompt;
    TParamList loginParams;
    if (login) {
        loginParams = FDBParams;
        if (!OnLogin || !OnLogin(*this, loginParams)) RaiseClientError(ceOperationCancelled);
    }
    if (!FDBParamsChanged && !login) return;
    FCharacterSet = "NONE";
    FCharacterSetCodePage = 1252;
    TDPBBuild build = BuildDPB(login ? loginParams : FDBParams);
    FDPB.Assign(build.block);
    // The cast cannot overflow because BuildDPB raises for blocks above 32767 bytes.
    FDPBLength = static_cast<int16_t>(build.block.size());
    FCharacterSet = std::move(build.characterSet);
    FCharacterSetCodePage = build.codePage;
    // A block built from the login step's lines is not the block of Params.
    FDBParamsChanged = login;
}

void TIBDatabase::DoConnect() {
    CheckInactive();
    CheckDatabaseName();
    PrepareDPB();

    // The name travels in its local 8-bit form with a signed 16-bit length, hence the limit of
    // 32767 bytes.
    const std::string name = ToLocal8Bit(FDBName);
    if (name.size() > static_cast<std::size_t>(std::numeric_limits<short>::max()))
        RaiseValueTooLong(name.size(), std::numeric_limits<short>::max(), "Database name");
    const ISC_STATUS result = FGDSLibrary->isc_attach_database(ThreadStatusVector(), static_cast<short>(name.size()),
                                                               name.data(), &FHandle, FDPBLength, FDPB.Data());
    // A positive result is a failure; the handle is cleared before raising, so no partial
    // attachment stays recorded.
    if (Call(result, false) > 0) {
        FHandle = 0;
        RaiseStatusError();
    }

    // The database's own dialect caps the dialect in use: asking for 3 on a dialect 1 database
    // sets FSQLDialect to 1 and fires OnDialectDowngradeWarning.
    FDBSQLDialect = TIBDatabaseInfo(*this).DBSQLDialect();
    if (FDBSQLDialect < FSQLDialect) {
        FSQLDialect = FDBSQLDialect;
        if (OnDialectDowngradeWarning) OnDialectDowngradeWarning(*this);
    }
}

void TIBDatabase::CreateDatabase(std::string_view createStatement) {
    CheckInactive();
    // Sent as statements are: the file name travels in the connection's character set.
    const std::string sql(createStatement);
    // The text length travels as an unsigned 16-bit count, so 65535 bytes is the most.
    if (sql.size() > 0xFFFF) RaiseClientError(ceSqlTextTooLong, {static_cast<int64_t>(sql.size()), int64_t{0xFFFF}});
    isc_tr_handle noTransaction = 0;
    // FHandle is passed in and filled with the new database's attachment on success; the statement
    // runs without a transaction.
    const ISC_STATUS result = FGDSLibrary->isc_dsql_execute_immediate(
        ThreadStatusVector(), &FHandle, &noTransaction, static_cast<unsigned short>(sql.size()), sql.data(),
        static_cast<unsigned short>(FSQLDialect), nullptr);
    if (Call(result, false) > 0) {
        FHandle = 0;
        RaiseStatusError();
    }
    FDBSQLDialect = TIBDatabaseInfo(*this).DBSQLDialect();
}

void TIBDatabase::DoDisconnect() {
    try {
        // When the detach fails, ForceClose drops the attachment anyway, firing the disconnect
        // events itself, and the failure is raised again. The dialect is reset to 1 only after a
        // clean detach.
        CloseAttachment(false);
    } catch (...) {
        ForceClose();
        throw;
    }
    FDBSQLDialect = 1;
}

void TIBDatabase::CloseAttachment(bool force) {
    CheckActive();
    // An attachment whose handle is shared is not detached here, only forgotten. With force, a
    // failed detach is ignored and the handle is still cleared.
    if (!FHandleIsShared) {
        const ISC_STATUS result = FGDSLibrary->isc_detach_database(ThreadStatusVector(), &FHandle);
        if (Call(result, false) > 0 && !force) RaiseStatusError();
    }
    FHandle = 0;
    FHandleIsShared = false;
}

void TIBDatabase::ForceClose() {
    // Because a failed detach is ignored, this method does not raise for it, unlike DoDisconnect.
    if (!Connected()) return;
    if (BeforeDisconnect) BeforeDisconnect(*this);
    CloseAttachment(true);
    if (AfterDisconnect) AfterDisconnect(*this);
}

bool TIBDatabase::TestConnected() {
    if (!Connected()) return false;
    try {
        // A one-item info request serves as a round trip to the server. Any failure, not only a
        // lost connection, counts as disconnected, and the attachment is then dropped.
        const char item = isc_info_base_level;
        char reply[kInfoReplyLength];
        Call(FGDSLibrary->isc_database_info(ThreadStatusVector(), &FHandle, 1, &item, kInfoReplyLength, reply), true);
    } catch (...) {
        try {
            ForceClose();
        } catch (...) {
            // The answer is "not connected" whatever the clean-up met.
        }
        return false;
    }
    return true;
}

ISC_STATUS TIBDatabase::Call(ISC_STATUS ErrCode, bool RaiseError) {
    // On a lost connection, the SQL code, error code and message are taken from the thread's
    // status vector first, because ForceClose makes its own call with that vector and would
    // overwrite them. Without RaiseError, even a lost connection is left to CheckStatusResult.
    if (RaiseError && StatusHasCode({isc_lost_db_connection, isc_net_read_err, isc_net_write_err})) {
        const ISC_STATUS* status = ThreadStatusVector();
        const auto sqlCode = static_cast<int32_t>(FGDSLibrary->isc_sqlcode(status));
        const auto errorCode = static_cast<int32_t>(status[1]);
        std::string text = StatusMessage(status);
        ForceClose();
        throw EIBInterBaseError(sqlCode, errorCode, std::move(text));
    }
    return CheckStatusResult(ErrCode, RaiseError);
}

// Matches against the lowercased line, so name must be lowercase: "user_name" finds
// "isc_dpb_user_name=sysdba" at position 8 and "User_Name=x" at 0. Returns -1 when no line
// matches.
int TIBDatabase::IndexOfDBConst(std::string_view name) const {
    for (std::size_t i = 0; i < FDBParams.Count(); ++i) {
        const auto at = AsciiLower(FDBParams.Line(i)).find(name);
        if (at == 0 || at == 8) return static_cast<int>(i);
    }
    return -1;
}

// Like TIBDatabase, it raises ceLibraryMissing when the client library cannot be loaded.
TIBDatabaseInfo::TIBDatabaseInfo(TIBDatabase& database) : FGDSLibrary(GDSLibraryInstance()), FDatabase(database) {
    FIBLoaded = false;
    FGDSLibrary->CheckIBLoaded();
    FIBLoaded = true;
}

// A reply without the dialect item reads as dialect 1.
int32_t TIBDatabaseInfo::DBSQLDialect() { return IntegerItem(isc_info_db_sql_dialect, 1); }

bool TIBDatabaseInfo::ForcedWrites() { return IntegerItem(isc_info_forced_writes, 0) != 0; }

// The reply starts with the item byte, then a two-byte length and the value, both read with
// isc_vax_integer. A lost connection goes through the database's Call, which closes the attachment
// and raises EIBInterBaseError; any other failure raises the status error.
int32_t TIBDatabaseInfo::IntegerItem(char item, int32_t missing) {
    char reply[kInfoReplyLength] = {};
    const ISC_STATUS result = FGDSLibrary->isc_database_info(ThreadStatusVector(), FDatabase.HandleAddress(), 1, &item,
                                                             kInfoReplyLength, reply);
    if (StatusHasCode({isc_lost_db_connection}))
        FDatabase.Call(result, true);
    else if (result > 0)
        RaiseStatusError();

    // A reply that does not start with the requested item gives the caller's fallback value.
    if (reply[0] != item) return missing;
    auto length = static_cast<short>(FGDSLibrary->isc_vax_integer(reply + 1, 2));
    // A length that would reach past the reply is not read.
    if (length < 0 || length > kInfoReplyLength - 3) length = 0;
    // The length here is at most 509, the room left after the three header bytes in a 512-byte
    // reply.
    return static_cast<int32_t>(FGDSLibrary->isc_vax_integer(reply + 3, length));
}

}  // namespace fbaccess
