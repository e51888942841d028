/*
 * Reads and writes blobs through TBlobHandle, which holds one open blob and closes or cancels it
 * when destroyed unless Close already succeeded. ReadBlob asks isc_blob_info for the stated size
 * before reading segment by segment. WriteBlob and TBlobWriter create a blob, send it in pieces of
 * at most kSegmentSize bytes, then close it so its id can be stored. CopyBlobs joins the two into
 * a mapper.
 */
#include "IBBlob.h"

#include "IBDatabase.h"
#include "IBSqlError.h"
#include "IBTransaction.h"

#include <algorithm>

namespace fbaccess {

namespace {

// The largest segment the client library moves in one call.
constexpr std::size_t kSegmentSize = 65535;

}  // namespace

// One open blob; closed (read) or cancelled (write not finished) when it dies, failures dropped.
class TBlobHandle {
public:
    explicit TBlobHandle(TIBDatabase& database) : FDatabase(database) {}
    ~TBlobHandle() {
        // A handle of 0 means none was opened or Close succeeded. The destructor uses its own
        // status array, so the thread's status vector is left untouched while an exception
        // unwinds.
        if (FHandle == 0) return;
        ISC_STATUS status[ISC_STATUS_LENGTH] = {};
        try {
            // A blob being written is cancelled, so an unfinished one is discarded; a blob being
            // read is only closed.
            if (FWriting)
                FDatabase.GDSLibrary().isc_cancel_blob(status, &FHandle);
            else
                FDatabase.GDSLibrary().isc_close_blob(status, &FHandle);
        } catch (...) {}
    }
    TBlobHandle(const TBlobHandle&) = delete;
    TBlobHandle& operator=(const TBlobHandle&) = delete;

    isc_blob_handle* Address() noexcept { return &FHandle; }
    void SetWriting() noexcept { FWriting = true; }
    void Close() {
        const ISC_STATUS result = FDatabase.GDSLibrary().isc_close_blob(ThreadStatusVector(), &FHandle);
        // The handle is cleared only on success, so after a failed close the destructor tries
        // again.
        if (result == 0) FHandle = 0;
        CheckSql<EIBBlobError>(FDatabase, result);
    }

private:
    TIBDatabase& FDatabase;
    isc_blob_handle FHandle = 0;
    bool FWriting = false;
};

namespace {

// Assembles up to 8 bytes least significant first, without sign extension: bytes 10 00 give 16,
// and four FF bytes give 4294967295, not -1.
int64_t LittleEndian(const char* bytes, std::size_t count) noexcept {
    uint64_t value = 0;
    for (std::size_t i = 0; i < count && i < 8; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return static_cast<int64_t>(value);
}

TBlobInfo ParseBlobInfo(const char* reply, std::size_t size) {
    TBlobInfo info;
    std::size_t at = 0;
    // Each entry is an item byte, a two-byte length and that many value bytes. Parsing stops at
    // isc_info_end, at a header that no longer fits, or at an entry that runs past the reply.
    // Unknown items are skipped, and absent ones stay empty.
    while (at + 3 <= size && reply[at] != isc_info_end) {
        const char item = reply[at];
        const auto length = static_cast<std::size_t>(LittleEndian(reply + at + 1, 2));
        if (at + 3 + length > size) break;
        const int64_t value = LittleEndian(reply + at + 3, length);
        if (item == isc_info_blob_total_length)
            info.totalLength = value;
        else if (item == isc_info_blob_num_segments)
            info.segments = value;
        else if (item == isc_info_blob_max_segment)
            info.maxSegment = value;
        at += 3 + length;
    }
    return info;
}

}  // namespace

TBlobContents ReadBlob(TIBTransaction& transaction, const ISC_QUAD& id, std::size_t limit) {
    transaction.CheckActive();
    TIBDatabase& database = transaction.Database();
    IGDSLibrary& library = database.GDSLibrary();
    TBlobHandle blob(database);
    // Copied because isc_open_blob2 takes a non-const id.
    ISC_QUAD blobId = id;
    CheckSql<EIBBlobError>(
        database, library.isc_open_blob2(ThreadStatusVector(), database.HandleAddress(), transaction.HandleAddress(),
                                         blob.Address(), &blobId, 0, nullptr));
    const char items[] = {isc_info_blob_total_length, isc_info_blob_num_segments, isc_info_blob_max_segment};
    char reply[64] = {};
    CheckSql<EIBBlobError>(database, library.isc_blob_info(ThreadStatusVector(), blob.Address(), sizeof items, items,
                                                           sizeof reply, reply));
    TBlobContents contents;
    contents.info = ParseBlobInfo(reply, sizeof reply);
    // A stated size over the limit fails before any byte is read. The limit is checked again on
    // delivered bytes, because the stated size may be absent or wrong.
    if (contents.info.totalLength && *contents.info.totalLength > static_cast<int64_t>(limit))
        throw EIBBlobLimitError(static_cast<std::size_t>(*contents.info.totalLength), limit);
    std::string segment(kSegmentSize, '\0');
    bool inSegment = false;
    for (;;) {
        unsigned short actual = 0;
        const ISC_STATUS result = library.isc_get_segment(ThreadStatusVector(), blob.Address(), &actual,
                                                          static_cast<unsigned short>(segment.size()), segment.data());
        // isc_segment means the buffer filled before the segment ended. Example: a 100000-byte
        // segment comes as 65535 bytes with isc_segment, then 34465 bytes with 0, and counts once.
        if (result == isc_segstr_eof) break;
        if (result != 0 && result != isc_segment) RaiseSqlError<EIBBlobError>(database);
        if (contents.bytes.size() + actual > limit) throw EIBBlobLimitError(contents.bytes.size() + actual, limit);
        contents.bytes.append(segment.data(), actual);
        if (!inSegment) ++contents.segmentsRead;
        inSegment = result == isc_segment;  // the rest of this segment comes with the next call
    }
    // Closed explicitly so that a close failure raises; after any earlier exception the destructor
    // closes silently.
    blob.Close();
    return contents;
}

ISC_QUAD WriteBlob(TIBTransaction& transaction, std::string_view bytes, std::size_t limit) {
    // Checked before the blob is created, so nothing reaches the server.
    if (bytes.size() > limit) throw EIBBlobLimitError(bytes.size(), limit);
    transaction.CheckActive();
    TIBDatabase& database = transaction.Database();
    IGDSLibrary& library = database.GDSLibrary();
    TBlobHandle blob(database);
    ISC_QUAD id{};
    CheckSql<EIBBlobError>(
        database, library.isc_create_blob2(ThreadStatusVector(), database.HandleAddress(), transaction.HandleAddress(),
                                           blob.Address(), &id, 0, nullptr));
    // Marked only after creation succeeded, so any later failure cancels the new blob.
    blob.SetWriting();
    // Example: 150000 bytes go as 65535, 65535 and 18930; empty bytes create an empty blob with no
    // segment.
    for (std::size_t at = 0; at < bytes.size(); at += kSegmentSize) {
        const std::size_t length = std::min(kSegmentSize, bytes.size() - at);
        CheckSql<EIBBlobError>(
            database, library.isc_put_segment(ThreadStatusVector(), blob.Address(), static_cast<unsigned short>(length),
                                              bytes.data() + at));
    }
    // The id is returned only after a successful close.
    blob.Close();
    return id;
}

TBlobWriter::TBlobWriter(TIBTransaction& transaction, std::size_t limit)
    : FDatabase(transaction.Database()), FBlob(std::make_unique<TBlobHandle>(FDatabase)), FLimit(limit) {
    transaction.CheckActive();
    CheckSql<EIBBlobError>(FDatabase, FDatabase.GDSLibrary().isc_create_blob2(
                                          ThreadStatusVector(), FDatabase.HandleAddress(), transaction.HandleAddress(),
                                          FBlob->Address(), &FId, 0, nullptr));
    FBlob->SetWriting();
}

// Defined here, where TBlobHandle is complete; destroying the handle cancels a blob that Finish
// did not close.
TBlobWriter::~TBlobWriter() = default;

void TBlobWriter::Write(std::string_view bytes) {
    // The running total is checked before any piece of this call is sent, and FWritten grows only
    // after every piece went through.
    if (FWritten + bytes.size() > FLimit) throw EIBBlobLimitError(FWritten + bytes.size(), FLimit);
    for (std::size_t at = 0; at < bytes.size(); at += kSegmentSize) {
        const std::size_t length = std::min(kSegmentSize, bytes.size() - at);
        CheckSql<EIBBlobError>(
            FDatabase, FDatabase.GDSLibrary().isc_put_segment(ThreadStatusVector(), FBlob->Address(),
                                                              static_cast<unsigned short>(length), bytes.data() + at));
    }
    FWritten += bytes.size();
}

ISC_QUAD TBlobWriter::Finish() {
    FBlob->Close();
    return FId;
}

TBlobIdMapper CopyBlobs(TIBTransaction& source, TIBTransaction& target, std::size_t limit) {
    // The transactions are captured by reference and must outlive the mapper. The position
    // argument is unused, and every id maps to a newly written one.
    return [&source, &target, limit](std::size_t, const ISC_QUAD& id) -> std::optional<ISC_QUAD> {
        return WriteBlob(target, ReadBlob(source, id, limit).bytes, limit);
    };
}

}  // namespace fbaccess
