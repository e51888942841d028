/*
 * Attaches to the server's service manager and runs its actions and queries through the loaded
 * client library. TIBCustomService builds the attach block from the Params lines and owns the
 * handle; TIBControlService turns a subclass's PrepareStartParams block into a service start;
 * TIBControlAndQueryService reads the action's output as single lines, batches of lines or chunks.
 * Each query sets FQueryParams just before RunServiceQuery, which consumes and clears it. When a
 * call fails with a status that IsReportStatus accepts, the status text is kept as the action's
 * output, and later reads serve it instead of querying the server.
 */
#include "IBServiceManager.h"

#include "AsciiCase.h"
#include "ServerLimits.h"
#include "Text8Bit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace fbaccess {

namespace {

// The first two bytes of every attach block.
constexpr uint8_t kSpbVersion = isc_spb_version;
constexpr uint8_t kSpbCurrentVersion = isc_spb_current_version;

// One row per known parameter name; Accepted marks the ones BuildAttachSPB puts in the block, and
// the others are refused by name.
struct TAttachParam {
    std::string_view Name;
    uint8_t Code;
    bool Accepted;
};

// Looked up in this order; only the credentials and the instance name may go into the block.
constexpr std::array<TAttachParam, 13> kAttachParams{{
    {"user_name", isc_spb_user_name, true},
    {"sys_user_name", isc_spb_sys_user_name, false},
    {"sys_user_name_enc", isc_spb_sys_user_name_enc, false},
    {"password", isc_spb_password, true},
    {"password_enc", isc_spb_password_enc, false},
    {"command_line", isc_spb_command_line, false},
    {"db_name", isc_spb_dbname, false},
    {"verbose", isc_spb_verbose, false},
    {"options", isc_spb_options, false},
    {"connect_timeout", isc_spb_connect_timeout, false},
    {"dummy_packet_interval", isc_spb_dummy_packet_interval, false},
    {"sql_role_name", isc_spb_sql_role_name, false},
    {"instance_name", 75, true},
}};

constexpr std::string_view kSpbPrefix = "isc_spb_";

// Empty, or nothing but blanks and control characters.
bool IsBlank(std::string_view text) {
    // Compared as unsigned, so bytes of 128 and above never count as blank.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Linear search: the first row with the exact name wins, and an unknown name gives null.
const TAttachParam* FindAttachParam(std::string_view name) {
    for (const auto& row : kAttachParams)
        if (row.Name == name) return &row;
    return nullptr;
}

// The name of a Params line as the table knows it: lower case, one "isc_spb_" prefix removed.
std::string AttachParamName(std::string_view line) {
    std::string name = AsciiLower(TParamList::NameOf(line));
    // Only one prefix is removed: "ISC_SPB_USER_NAME" becomes "user_name", while
    // "isc_spb_isc_spb_user_name" keeps one prefix and is not found.
    if (name.starts_with(kSpbPrefix)) name.erase(0, kSpbPrefix.size());
    return name;
}

// Login step without a handler: there is no login dialog in this layer, so it cannot succeed.
bool AskLoginDialog() { return false; }

}  // namespace

// The whole text must be a decimal int32. "+12" gives 12 once the plus is dropped, while "+-5", "
// 7", "12a", "" and values beyond the int32 range raise EConvertError, because from_chars takes no
// plus sign or blanks and reports range errors.
int32_t StrToInt(std::string_view Text) {
    std::string_view digits = Text;
    // A plus before a minus is kept, so "+-5" fails instead of reading as -5.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw EConvertError::InvalidInteger(Text);
    return value;
}

// ---------------------------------------------------------------------------------------------
// TIBCustomService

TIBCustomService::TIBCustomService() {
    // FIBLoaded is set only after CheckIBLoaded returns, and the destructor detaches only when it
    // is true.
    FGDSLibrary = GDSLibraryInstance();
    FIBLoaded = false;
    FGDSLibrary->CheckIBLoaded();
    FIBLoaded = true;
    // While attached, any change to Params raises ceServiceAttached before it happens; a change
    // that goes through marks the attach block for rebuilding.
    FParams.SetOnBeforeChange([this] { BeforeParamsChange(); });
    FParams.SetOnChange([this] { FParamsChanged = true; });
}

TIBCustomService::~TIBCustomService() {
    if (FIBLoaded && Active()) {
        try {
            Detach();
        } catch (...) {
            // Nothing can be reported from a destructor; the handle is forgotten either way.
        }
    }
}

// Hooked to Params before each change, so an attached service's parameters cannot drift from the
// block it attached with.
void TIBCustomService::BeforeParamsChange() {
    if (Active()) RaiseClientError(ceServiceAttached);
}

void TIBCustomService::SetActive(bool Value) {
    // While loading, the wanted state is only remembered; Loaded or CheckActive attaches later.
    if (FLoading) {
        FStreamedActive = Value;
        return;
    }
    // Setting the current state again does nothing, so no attach or detach error is raised.
    if (Value == Active()) return;
    if (Value)
        Attach();
    else
        Detach();
}

// Ends loading and attaches if the loaded state asked for an active service that is not attached
// yet.
void TIBCustomService::Loaded() {
    FLoading = false;
    if (FStreamedActive && !Active()) Attach();
}

void TIBCustomService::CheckActive() {
    // Lets calls made before Loaded still find the service attached when the loaded state asked
    // for it.
    if (FStreamedActive && !Active()) Loaded();
}

void TIBCustomService::SetServerName(const std::string& Value) {
    // An unchanged value returns before the attached check, so repeating the current name while
    // attached is allowed.
    if (Value == FServerName) return;
    if (Active()) RaiseClientError(ceServiceAttached);
    FServerName = Value;
    // Name and protocol are kept consistent: with Local, setting "srv" switches to TCP; with a
    // remote protocol, clearing the name switches back to Local.
    if (FProtocol == TProtocol::Local && !FServerName.empty())
        FProtocol = TProtocol::TCP;
    else if (FProtocol != TProtocol::Local && FServerName.empty())
        FProtocol = TProtocol::Local;
}

void TIBCustomService::SetProtocol(TProtocol Value) {
    if (Value == FProtocol) return;
    if (Active()) RaiseClientError(ceServiceAttached);
    FProtocol = Value;
    // Choosing Local drops the server name, which ServiceName does not use for Local.
    if (FProtocol == TProtocol::Local) FServerName.clear();
}

// Every caller here passes false and decides for itself, from a positive result, whether to raise.
ISC_STATUS TIBCustomService::Call(ISC_STATUS ErrCode, bool RaiseError) {
    return CheckStatusResult(ErrCode, RaiseError);
}

void TIBCustomService::ForgetHandleAndRaise() {
    // The handle is zeroed before the status error is raised, so the failed handle is not kept.
    FHandle = 0;
    RaiseStatusError();
}

std::string TIBCustomService::BuildAttachSPB(const TParamList& Lines) {
    TBlockWriter block;
    // The block starts with the version bytes, then has one item per line whose name is not blank,
    // in the order of the lines.
    block.Byte(kSpbVersion).Byte(kSpbCurrentVersion);
    for (const std::string& line : Lines.Lines()) {
        // A line whose name is blank is skipped, whatever its value.
        if (IsBlank(TParamList::NameOf(line))) continue;
        const TAttachParam* row = FindAttachParam(AttachParamName(line));
        if (row == nullptr) RaiseClientError(ceSPBConstantUnknown);
        // Names such as "password_enc" are known but still refused, with their own error.
        if (!row->Accepted) RaiseClientError(ceSPBConstantNotSupported);
        const std::string value = ToLocal8Bit(TParamList::ValueOf(line));
        // Only the user name has a length check, made on its 8-bit form.
        if (row->Code == isc_spb_user_name) CheckUserNameLength(value, "Value of isc_spb_user_name");
        block.Item8(row->Code, value);
    }
    // The client takes the block's length as a signed 16-bit number.
    if (block.Size() > static_cast<std::size_t>(std::numeric_limits<int16_t>::max()))
        RaiseValueTooLong(block.Size(), static_cast<std::size_t>(std::numeric_limits<int16_t>::max()));
    return block.Take();
}

// With a handler, the handler edits a copy of Params, which is then assigned back, and login
// always counts as done. Without a handler, AskLoginDialog refuses, so a prompted attach raises
// ceOperationCancelled.
bool TIBCustomService::Login() {
    if (FOnLogin) {
        TParamList loginParams(FParams);
        FOnLogin(*this, loginParams);
        FParams.Assign(loginParams);
        return true;
    }
    return AskLoginDialog();
}

// For server "srv": TCP gives "srv:service_mgr", SPX gives "srv@service_mgr", NamedPipe gives
// \\srv\service_mgr, and Local gives just "service_mgr".
std::string TIBCustomService::ServiceName() const {
    switch (FProtocol) {
        case TProtocol::TCP: return FServerName + ":service_mgr";
        case TProtocol::SPX: return FServerName + "@service_mgr";
        case TProtocol::NamedPipe: return "\\\\" + FServerName + "\\service_mgr";
        case TProtocol::Local: break;
    }
    return "service_mgr";
}

// The checks and the login come before the block is built, so a login change that marks Params as
// changed reaches the block, and the block and name are ready before the client call.
void TIBCustomService::Attach() {
    if (Active()) RaiseClientError(ceServiceAttached);
    // Only Local may go without a server name.
    if (FServerName.empty() && FProtocol != TProtocol::Local) RaiseClientError(ceServerNameMissing);
    if (FLoginPrompt && !Login()) RaiseClientError(ceOperationCancelled);
    if (FParamsChanged) {
        // The flag stays set until a build succeeds, so a failed build never leaves a block
        // whose recorded length differs from its bytes.
        const std::string block = BuildAttachSPB(FParams);
        FSPB.Assign(block);
        // The length fits, since BuildAttachSPB refuses blocks over 32767 bytes.
        FSPBLength = static_cast<int16_t>(block.size());
        FParamsChanged = false;
    }
    const std::string name = ToLocal8Bit(ServiceName());
    // The name's length goes to the client as an unsigned short, so longer names are refused
    // rather than cut.
    if (name.size() > std::numeric_limits<uint16_t>::max())
        RaiseValueTooLong(name.size(), std::numeric_limits<uint16_t>::max());
    // A failed attach forgets the handle before raising, and OnAttach runs only after success.
    if (Call(
            FGDSLibrary->isc_service_attach(ThreadStatusVector(), static_cast<unsigned short>(name.size()), name.data(),
                                            &FHandle, static_cast<unsigned short>(FSPBLength), FSPB.Data()),
            false) > 0)
        ForgetHandleAndRaise();
    if (FOnAttach) FOnAttach(*this);
}

void TIBCustomService::Detach() {
    CheckActive();
    if (!Active()) RaiseClientError(ceServiceNotAttached);
    const ISC_STATUS result = FGDSLibrary->isc_service_detach(ThreadStatusVector(), &FHandle);
    // The handle is zeroed whatever the result, so a failed detach still leaves no handle behind.
    FHandle = 0;
    if (Call(result, false) > 0) RaiseStatusError();
}

std::string_view TIBCustomService::Answer() const noexcept {
    // The client is told the low 16 bits of BufferSize, never more than the buffer holds.
    const auto told = static_cast<std::size_t>(static_cast<uint16_t>(FBufferSize));
    // With BufferSize 70000 only 4464 bytes count, and with 65536 none; a negative size leaves a
    // zero-length buffer, so the answer is empty.
    return FOutputBuffer.View().substr(0, std::min(told, FOutputBuffer.Size()));
}

// Sends FQueryParams as the query block and Send as the send items, and fills FOutputBuffer. The
// query parameters are cleared afterwards whether the call failed or not. Returns false only when
// the failure was a report taken as output; any other failure zeroes the handle and raises.
bool TIBCustomService::RunServiceQuery(std::string_view Send) {
    if (FQueryParams.empty()) RaiseClientError(ceQueryParamsError);
    FQuerySPBLength = static_cast<int16_t>(FQueryParams.size());
    FQuerySPB.Assign(FQueryParams);
    // The buffer is allocated on the first query with BufferSize bytes, and a negative size gives
    // an empty buffer; SetBufferSize resizes it later.
    if (!FOutputBuffer.Allocated()) FOutputBuffer.Resize(static_cast<std::size_t>(std::max(FBufferSize, 0)), 0);
    // The length told to the client is the same view Answer returns, so the parsers never look
    // past what the client may have filled.
    const auto bufferLength = static_cast<unsigned short>(Answer().size());
    const ISC_STATUS result = FGDSLibrary->isc_service_query(
        ThreadStatusVector(), &FHandle, nullptr, static_cast<unsigned short>(Send.size()),
        Send.empty() ? nullptr : Send.data(), static_cast<unsigned short>(FQuerySPBLength), FQuerySPB.Data(),
        bufferLength, FOutputBuffer.Data());
    // Released before the status is checked, so the block does not outlive the call even when it
    // raises.
    FQuerySPB.Release();
    FQuerySPBLength = 0;
    FQueryParams.clear();
    if (Call(result, false) > 0) {
        if (TakeStatusAsOutput()) return false;
        ForgetHandleAndRaise();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// TIBControlService

void TIBControlService::ServiceStart() {
    // Attaches a pending streamed active first, then refuses to start without an attachment.
    CheckActive();
    if (!Active()) RaiseClientError(ceServiceNotAttached);
    try {
        PrepareStartParams();
    } catch (...) {
        // A block left half-built by a refused value must never be sent by a later start.
        FStartParams = TBlockWriter();
        throw;
    }
    RunServiceStart();
}

void TIBControlService::AddStartParam(const std::string& Value, int Param) {
    // An empty string adds no item at all, so optional names can be passed without a check.
    if (Value.empty()) return;
    FStartParams.Item16(static_cast<uint8_t>(Param), ToLocal8Bit(Value));
}

// The tag byte is followed directly by the 32-bit value, with no length field.
void TIBControlService::AddStartParam(int32_t Value, int Param) {
    FStartParams.Byte(static_cast<uint8_t>(Param)).Int32(Value);
}

void TIBControlService::RunServiceStart() {
    // The block is taken and the writer reset first, so every start needs a fresh
    // PrepareStartParams, even when this call fails.
    const std::string block = FStartParams.Take();
    FStartParams = TBlockWriter();
    // A subclass that added nothing is refused before any call.
    if (block.empty()) RaiseClientError(ceStartParamsError);
    // The client takes the length as 16 bits; a longer block would be sent cut short.
    if (block.size() > std::numeric_limits<uint16_t>::max())
        RaiseValueTooLong(block.size(), std::numeric_limits<uint16_t>::max());
    FStartSPBLength = static_cast<int32_t>(block.size());
    FStartSPB.Assign(block);
    const ISC_STATUS result = FGDSLibrary->isc_service_start(
        ThreadStatusVector(), &FHandle, nullptr, static_cast<unsigned short>(FStartSPBLength), FStartSPB.Data());
    // The copy is released before the status check, as in RunServiceQuery.
    FStartSPB.Release();
    FStartSPBLength = 0;
    // A report status is kept as output and the start counts as done; any other failure zeroes the
    // handle and raises.
    if (Call(result, false) > 0 && !TakeStatusAsOutput()) ForgetHandleAndRaise();
}

bool TIBControlService::IsServiceRunning() {
    FQueryParams.assign(1, static_cast<char>(isc_info_svc_running));
    // A report taken from the query's status means the action has ended.
    if (!RunServiceQuery()) return false;
    const std::string_view answer = Answer();
    // The answer is the item byte, then a 4-byte integer; only the value 1 reads as running, and
    // fewer than 5 bytes or another first byte raises.
    if (answer.size() < 5 || answer[0] != static_cast<char>(isc_info_svc_running))
        RaiseClientError(ceOutputParsingError);
    return FGDSLibrary->isc_vax_integer(answer.data() + 1, 4) == 1;
}

// ---------------------------------------------------------------------------------------------
// TIBControlAndQueryService

void TIBControlAndQueryService::SetBufferSize(int32_t Value) {
    // Resizes only a buffer that is already allocated; otherwise the first query allocates it with
    // the new size.
    if (Value == FBufferSize) return;
    FBufferSize = Value;
    if (FOutputBuffer.Allocated()) FOutputBuffer.Resize(static_cast<std::size_t>(std::max(FBufferSize, 0)), 0);
}

void TIBControlAndQueryService::RecordAction(int32_t Action) {
    // Every reading state is reset, so a new action never sees the previous one's end, partial
    // line or report.
    FAction = Action;
    FEof = false;
    FPartialLine.clear();
    FReportTaken = false;
    FReport.clear();
    FReportNext = 0;
    FReportHeadOnly = false;
}

bool TIBControlAndQueryService::TakeStatusAsOutput() {
    // Returns false when the status is not a report, so the caller treats it as an error.
    if (!IsReportStatus(ThreadStatusVector())) return false;
    const std::string text = StatusMessage(ThreadStatusVector());
    FReport.clear();
    FReportNext = 0;
    std::size_t start = 0;
    // Lines end at line feeds, and one carriage return before a feed is dropped. For "a" CR LF LF
    // "b" LF the report is "a", "b", and the last pass, at start == size, finds an empty piece and
    // stops the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An empty line would read as the end of the output.
        if (!line.empty()) FReport.push_back(std::move(line));
        start = end + 1;
    }
    FReportTaken = true;
    // A head-only report is completed by one more query when its first line is read.
    FReportHeadOnly = IsHeadOnlyReport(ThreadStatusVector());
    return true;
}

void TIBControlAndQueryService::CompleteReport() {
    // Cleared first, so the report is completed at most once, even if the query raises.
    FReportHeadOnly = false;
    FQueryParams.assign(1, static_cast<char>(isc_info_svc_line));
    // A query that fails with the report's status replaces the heading with the whole report;
    // an ordinary answer leaves the heading as the report.
    RunServiceQuery();
}

// Serves the stored report line by line; past its end it sets Eof and returns an empty line.
std::string TIBControlAndQueryService::NextReportLine() {
    if (FReportNext < FReport.size()) {
        FEof = false;
        return FReport[FReportNext++];
    }
    FEof = true;
    return {};
}

// Checks the layout: item byte, 16-bit length n, n data bytes, then a marker from Markers; returns
// the data. For n = 5 the answer needs at least 9 bytes, and the marker is byte 8.
std::string_view TIBControlAndQueryService::CheckedAnswer(char Item, std::string_view Markers) {
    const std::string_view answer = Answer();
    if (answer.size() < 3 || answer[0] != Item) RaiseClientError(ceOutputParsingError);
    // The length is unsigned 16 bits, but the client reads its last byte with the sign: an
    // answer of 32 KB or more (a buffer over 32767 bytes) would read as negative.
    const auto n = static_cast<std::size_t>(FGDSLibrary->isc_vax_integer(answer.data() + 1, 2) & 0xFFFF);
    // The end marker must lie inside the answer; anything else is not read.
    if (n + 3 >= answer.size()) RaiseClientError(ceOutputParsingError);
    if (Markers.find(answer.at(3 + n)) == std::string_view::npos) RaiseClientError(ceOutputParsingError);
    return answer.substr(3, n);
}

// Without a wait the timeout answer cannot come, so the optional is always filled here.
std::string TIBControlAndQueryService::GetNextLine() { return NextLine({}).value_or(std::string()); }

std::optional<std::string> TIBControlAndQueryService::GetNextLineWithin(std::chrono::seconds Wait) {
    // The wait is clamped to between 1 and INT32_MAX seconds, so a zero or negative wait asks for
    // one second.
    const auto seconds = static_cast<int32_t>(std::clamp<std::chrono::seconds::rep>(Wait.count(), 1, INT32_MAX));
    TBlockWriter send;
    // Send block: timeout item, 16-bit length 4, then the seconds.
    send.Byte(isc_info_svc_timeout).Length16(4).Int32(seconds);
    return NextLine(send.Block());
}

std::optional<std::string> TIBControlAndQueryService::NextLine(std::string_view Send) {
    // Once the end has been read, every further call returns an empty line without a query.
    if (FEof) return std::string();
    // No action has been recorded yet, so there is nothing to read.
    if (FAction == 0) RaiseClientError(ceQueryParamsError);
    if (FReportTaken) {
        // Reading the first line of a head-only report first asks the server for the full report.
        if (FReportHeadOnly && FReportNext == 0) CompleteReport();
        return NextReportLine();
    }
    FQueryParams.assign(1, static_cast<char>(isc_info_svc_line));
    // A report status taken by this very query is then served from its first line.
    if (!RunServiceQuery(Send)) return NextReportLine();
    // A wait that ran out answers an empty line followed by the timeout item.
    const std::string_view answer = Answer();
    if (!Send.empty() && answer.size() >= 4 && answer[0] == static_cast<char>(isc_info_svc_line) && answer[1] == 0 &&
        answer[2] == 0 && answer[3] == static_cast<char>(isc_info_svc_timeout))
        return std::nullopt;
    const std::string_view data = CheckedAnswer(static_cast<char>(isc_info_svc_line), "\x01");
    // An empty answer marks the end of the output.
    if (data.empty()) {
        FEof = true;
        return std::string();
    }
    FEof = false;
    // The line ends at the first NUL, if any, and is converted from 8 bits.
    return FromLocal8Bit(data.substr(0, data.find('\0')));
}

// Reads whatever output is ready, up to one buffer, and returns the complete lines in it; a line
// cut off by the buffer's end waits in FPartialLine for the next call. The vector may be empty
// while nothing is ready, so callers loop until Eof.
std::vector<std::string> TIBControlAndQueryService::GetNextLines(std::chrono::seconds Wait) {
    std::vector<std::string> lines;
    if (FEof) return lines;
    if (FAction == 0) RaiseClientError(ceQueryParamsError);
    if (FReportTaken) {
        // A stored report gives one line per call, and an empty one marks its end.
        if (std::string line = GetNextLine(); !line.empty()) lines.push_back(std::move(line));
        return lines;
    }
    const auto seconds = static_cast<int32_t>(std::clamp<std::chrono::seconds::rep>(Wait.count(), 1, INT32_MAX));
    TBlockWriter send;
    send.Byte(isc_info_svc_timeout).Length16(4).Int32(seconds);
    FQueryParams.assign(1, static_cast<char>(isc_info_svc_to_eof));
    if (!RunServiceQuery(send.Block())) {
        if (std::string line = NextReportLine(); !line.empty()) lines.push_back(std::move(line));
        return lines;
    }
    // The answer ends with: the end (the action has finished), more to come, nothing ready, or
    // the wait ran out.
    constexpr char kMarkers[] = {static_cast<char>(isc_info_end), static_cast<char>(isc_info_truncated),
                                 static_cast<char>(isc_info_data_not_ready), static_cast<char>(isc_info_svc_timeout)};
    const std::string_view data =
        CheckedAnswer(static_cast<char>(isc_info_svc_to_eof), std::string_view(kMarkers, sizeof kMarkers));
    // The marker is the byte right after the data; CheckedAnswer has already checked that it lies
    // inside the answer.
    const bool finished = Answer()[3 + data.size()] == static_cast<char>(isc_info_end);
    FPartialLine.append(data.substr(0, data.find('\0')));
    std::size_t start = 0;
    // Example: partial "ab" plus data "c" LF "de" gives the line "abc" and keeps "de" as the
    // partial line.
    for (std::size_t end = FPartialLine.find('\n'); end != std::string::npos; end = FPartialLine.find('\n', start)) {
        lines.push_back(FromLocal8Bit(std::string_view(FPartialLine).substr(start, end - start)));
        start = end + 1;
    }
    FPartialLine.erase(0, start);
    // A finished action's last answer may still fill the buffer: the end is an empty one.
    if (finished && data.empty()) {
        if (!FPartialLine.empty()) lines.push_back(FromLocal8Bit(FPartialLine));
        FPartialLine.clear();
        FEof = true;
    }
    return lines;
}

std::string TIBControlAndQueryService::GetNextChunk() {
    // Unlike GetNextLines, this sends no wait and sets Eof from the marker of each answer alone.
    if (FEof) return {};
    if (FAction == 0) RaiseClientError(ceQueryParamsError);
    if (!FReportTaken) {
        FQueryParams.assign(1, static_cast<char>(isc_info_svc_to_eof));
        if (RunServiceQuery()) {
            const std::string_view data = CheckedAnswer(static_cast<char>(isc_info_svc_to_eof), "\x01\x02");
            FEof = Answer()[3 + data.size()] == static_cast<char>(isc_info_end);
            // The chunk is cut at the first NUL and stays in 8 bits.
            return std::string(data.substr(0, data.find('\0')));
        }
    }
    // A report taken from a status comes as one chunk of 8-bit lines.
    std::string chunk;
    // Also reached when the query itself took a report status; the rest of the report is joined
    // with line feeds, and Eof is set.
    for (; FReportNext < FReport.size(); ++FReportNext) chunk += ToLocal8Bit(FReport[FReportNext]) + "\n";
    FEof = true;
    return chunk;
}

// ---------------------------------------------------------------------------------------------
// TIBBackupRestoreService

void TIBBackupRestoreService::AddFileParams(const std::vector<std::string>& Lines, int FileParam, int LengthParam) {
    // Each non-blank line is "path" or "path=length", split at the first '=': "a.bak=20000" adds a
    // file item and a 32-bit length item of 20000.
    for (const std::string& line : Lines) {
        if (IsBlank(line)) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            AddStartParam(line, FileParam);
        } else {
            AddStartParam(line.substr(0, eq), FileParam);
            // A length that is not a whole int32 raises EConvertError; a line "=100" adds only the
            // length item, since an empty path adds nothing.
            AddStartParam(StrToInt(std::string_view(line).substr(eq + 1)), LengthParam);
        }
    }
}

}  // namespace fbaccess
