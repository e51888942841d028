/*
 * Reads a blob out of a database file's pages. ReadBlobHeader finds the blob's header record on a
 * table's data page, using the record number and a caller-supplied lookup from data page sequence
 * to page number. It checks that page and record, then copies the header's facts and body.
 * ReadBlobData takes that header: a level 0 body is the data itself, while a level 1 or 2 body
 * names pages that ReadPages walks through PageWalk, which checks each page before its bytes are
 * used and refuses any page seen twice. DataCheck passes each page's bytes to the sink as segments
 * or stream runs and checks them against the header. Every failure is a BlobOutcome holding the
 * fault, the page and the bytes handed on so far.
 */
#include "Blob.h"

#include "OdsLayout.h"

#include "DataPage.h"
#include "PageHeader.h"
#include "Record.h"

#include <unordered_set>
#include <utility>

namespace ondisk {
namespace {

// Blob headers and pages are laid out alike in every version; pages go up to Firebird 4's 32 KB.
bool AnyVersionsPageSize(std::uint32_t size) { return IsPageSize(*LayoutOf(13, 0, true), size); }

// Compared with byte 0 of a page, which holds its type.
constexpr std::uint8_t kDataPageType = static_cast<std::uint8_t>(PageType::Data);
constexpr std::uint8_t kBlobPageType = static_cast<std::uint8_t>(PageType::Blob);

// The delivered count defaults to 0; faults raised from PageWalk get the real count later through
// WithDelivered.
BlobOutcome Fault(BlobFault fault, std::uint32_t page, std::string detail, std::uint64_t delivered = 0) {
    return BlobOutcome{fault, page, delivered, std::move(detail)};
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// Hands the data on as segments or runs, and checks it against the header's length, count and
// longest segment as it goes.
class DataCheck {
public:
    // Only references are kept, so the facts and the sink must outlive this DataCheck.
    DataCheck(const BlobFacts& facts, const BlobSink& sink) : facts_(facts), sink_(sink) {}

    std::uint64_t Delivered() const { return delivered_; }

    // A stream blob is handed on as it comes, in runs; a segmented blob is cut at its two-byte
    // length prefixes.
    std::optional<BlobOutcome> Feed(Bytes data, std::uint32_t page) {
        return facts_.Stream() ? FeedStream(data, page) : FeedSegments(data, page);
    }

    // Called once, after the last page. A segmented blob must stop exactly between segments: a
    // half-read length (lengthBytes_ not 0) or an unfinished segment body (wantLength_ false) is a
    // fault.
    std::optional<BlobOutcome> Finish(std::uint32_t page) const {
        if (!facts_.Stream() && (!wantLength_ || lengthBytes_ != 0))
            return Fault(BlobFault::TooFewBytes, page,
                         "os dados acabam no meio de um segmento de " + Number(segmentLength_) + " bytes", delivered_);
        if (delivered_ < facts_.length)
            return Fault(BlobFault::TooFewBytes, page, Number(delivered_) + " de " + Number(facts_.length) + " bytes",
                         delivered_);
        // The total length is checked first, so a blob that is short in bytes reports TooFewBytes
        // rather than a wrong segment count.
        if (!facts_.Stream() && segments_ != facts_.segmentCount)
            return Fault(BlobFault::SegmentCountWrong, page,
                         Number(segments_) + " segmentos, o cabeçalho diz " + Number(facts_.segmentCount), delivered_);
        return std::nullopt;
    }

private:
    // Hands on only what still fits under the header's length, so delivered_ never exceeds it. For
    // example, with a length of 100, 90 bytes already delivered and 30 bytes on the page, 10 go to
    // the sink, delivered_ becomes 100 and TooManyBytes is returned.
    std::optional<BlobOutcome> FeedStream(Bytes data, std::uint32_t page) {
        const std::uint64_t room = facts_.length - delivered_;
        const bool tooMany = data.size() > room;
        if (tooMany) data = data.first(static_cast<std::size_t>(room));
        if (!data.empty()) sink_(data);
        delivered_ += data.size();
        if (tooMany)
            return Fault(BlobFault::TooManyBytes, page, "mais que os " + Number(facts_.length) + " bytes do cabeçalho",
                         delivered_);
        return std::nullopt;
    }

    // Works as a state machine that carries over between pages: wantLength_ and lengthBytes_
    // collect the two length bytes, and segment_ holds a segment body that a page ended in the
    // middle of.
    std::optional<BlobOutcome> FeedSegments(Bytes data, std::uint32_t page) {
        while (!data.empty()) {
            if (wantLength_) {
                // The server never splits a length over two pages; a reader may as well allow it.
                segmentLength_ |= static_cast<std::uint16_t>(data[0] << (8 * lengthBytes_));
                data = data.subspan(1);
                if (++lengthBytes_ < 2) continue;
                lengthBytes_ = 0;
                wantLength_ = false;
                // The length is checked before any body byte is taken, so a segment over the
                // header's longest or remaining size never grows segment_.
                if (auto fault = StartSegment(page)) return fault;
                // A zero-length segment is delivered and counted at once, as an empty span.
                if (segmentLength_ == 0) {
                    Deliver({});
                    continue;
                }
            }
            // segment_ is empty unless an earlier page left part of this segment, so wanted is the
            // whole length or the rest of it.
            const std::size_t wanted = segmentLength_ - segment_.size();
            if (segment_.empty() && data.size() >= wanted) {
                Deliver(data.first(wanted));  // whole on this page: no copy
                data = data.subspan(wanted);
                continue;
            }
            // A segment that does not fit on this page, or one already started, is copied piece by
            // piece and handed on only when complete.
            const std::size_t take = std::min(wanted, data.size());
            segment_.insert(segment_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
            data = data.subspan(take);
            if (segment_.size() == segmentLength_) {
                Deliver(segment_);
                segment_.clear();
            }
        }
        // End-of-data faults wait for Finish, since the next page may still finish the segment.
        return std::nullopt;
    }

    // segments_ counts the segments already delivered, so a new one once segmentCount is reached
    // is refused. For example, with a length of 1000 and 990 bytes delivered, a 20-byte segment is
    // SegmentTooLong.
    std::optional<BlobOutcome> StartSegment(std::uint32_t page) {
        if (segments_ >= facts_.segmentCount)
            return Fault(BlobFault::SegmentCountWrong, page,
                         "mais segmentos que os " + Number(facts_.segmentCount) + " do cabeçalho", delivered_);
        if (segmentLength_ > facts_.maxSegment || delivered_ + segmentLength_ > facts_.length)
            return Fault(BlobFault::SegmentTooLong, page,
                         "segmento de " + Number(segmentLength_) + " bytes, o maior pelo cabeçalho tem " +
                             Number(facts_.maxSegment) + " e faltam " + Number(facts_.length - delivered_),
                         delivered_);
        return std::nullopt;
    }

    // The sink is called even for an empty segment. Afterwards the state is reset to expect the
    // next length prefix.
    void Deliver(Bytes segment) {
        sink_(segment);
        delivered_ += segment.size();
        ++segments_;
        wantLength_ = true;
        segmentLength_ = 0;
    }

    const BlobFacts& facts_;
    const BlobSink& sink_;
    std::uint64_t delivered_ = 0;
    std::uint32_t segments_ = 0;
    bool wantLength_ = true;
    std::uint8_t lengthBytes_ = 0;
    std::uint16_t segmentLength_ = 0;
    std::vector<std::uint8_t> segment_;  // a segment that spans pages, at most 64 KB
};

// Reads the pages a level 1 or 2 blob names, each checked before its bytes are used.
class PageWalk {
public:
    PageWalk(const PageFile& file, std::uint32_t pageSize, const BlobFacts& facts)
        : file_(file), pageSize_(pageSize), facts_(facts) {
        // A level 2 blob may span the whole file: one bit per page of the file costs less than
        // an entry per page read (a level 1 blob names at most a page's worth of pages).
        if (facts.level == 2) seenPages_.assign(static_cast<std::size_t>(file.PageCount(pageSize)), false);
    }

    // The data of blob page `sequence` at page `number`, or the fault.
    std::variant<Bytes, BlobOutcome> DataPage(std::uint32_t number, std::uint32_t sequence) {
        // On top of Read's checks, refuses a pointer page and a page whose sequence word at offset
        // 20 is not the expected position. It returns the page's data of the length at offset 24,
        // which Read has already checked fits the page.
        auto page = Read(number, "página de dados de blob");
        if (auto* fault = std::get_if<BlobOutcome>(&page)) return std::move(*fault);
        const Bytes bytes = std::get<Bytes>(page);
        if ((bytes[1] & kBlobPointerPage) != 0)
            return Fault(BlobFault::WrongPageType, number, "página de ponteiros de blob onde se esperavam dados");
        const std::uint32_t own = *U32At(bytes, 20);
        if (own != sequence)
            return Fault(BlobFault::WrongSequence, number,
                         "sequência " + Number(own) + " no lugar da " + Number(sequence));
        return bytes.subspan(kBlobPageDataOffset, *U16At(bytes, 24));
    }

    // The page numbers pointer page `number` holds, or the fault.
    std::variant<Bytes, BlobOutcome> PointerPage(std::uint32_t number) {
        // Same checks as DataPage, except the pointer flag must be set. The returned span holds
        // 4-byte page numbers.
        auto page = Read(number, "página de ponteiros de blob");
        if (auto* fault = std::get_if<BlobOutcome>(&page)) return std::move(*fault);
        const Bytes bytes = std::get<Bytes>(page);
        if ((bytes[1] & kBlobPointerPage) == 0)
            return Fault(BlobFault::WrongPageType, number, "página de dados de blob onde se esperavam ponteiros");
        return bytes.subspan(kBlobPageDataOffset, *U16At(bytes, 24));
    }

private:
    // The order matters: the page is marked as seen before it is read, so a page named twice in
    // any role, pointer or data, is a Loop. The remaining checks are type byte 0, the encrypted
    // bit 0x80 of byte 1, the lead page at offset 16 matching the header (so the page belongs to
    // this blob), and the length at offset 24 fitting after kBlobPageDataOffset.
    std::variant<Bytes, BlobOutcome> Read(std::uint32_t number, const char* what) {
        if (!FirstVisit(number)) return Fault(BlobFault::Loop, number, std::string(what) + " já lida neste blob");
        const auto page = file_.ReadPage(number, pageSize_, buffer_);
        if (!page) return Fault(BlobFault::PageUnreadable, number, "fora do arquivo ou ilegível");
        const Bytes bytes = *page;
        if (bytes[0] != kBlobPageType) {
            std::string detail = "tipo " + Number(bytes[0]) + " onde se esperava " + what;
            // A table data page gets its own message, since it is the likeliest wrong type to find
            // here.
            if (bytes[0] == kDataPageType) detail = "página de dados de tabela onde se esperava " + std::string(what);
            return Fault(BlobFault::WrongPageType, number, std::move(detail));
        }
        if ((bytes[1] & 0x80) != 0) return Fault(BlobFault::PageEncrypted, number, "página cifrada");
        const std::uint32_t lead = *U32At(bytes, 16);
        if (lead != facts_.leadPage)
            return Fault(BlobFault::WrongLeadPage, number,
                         "primeira página " + Number(lead) + ", o cabeçalho diz " + Number(facts_.leadPage));
        const std::uint16_t length = *U16At(bytes, 24);
        if (length > pageSize_ - kBlobPageDataOffset)
            return Fault(BlobFault::LengthPastPage, number,
                         Number(length) + " bytes numa página de " + Number(pageSize_));
        return bytes;
    }

    const PageFile& file_;
    std::uint32_t pageSize_;
    const BlobFacts& facts_;
    std::vector<std::uint8_t> buffer_;
    // A level 2 blob uses the bit vector and other levels use the hash set. A number past the bit
    // vector is not recorded, and ReadPage then gives PageUnreadable.
    bool FirstVisit(std::uint32_t number) {
        if (facts_.level != 2) return seen_.insert(number).second;
        if (number >= seenPages_.size()) return true;  // past the file: the read refuses it
        if (seenPages_[number]) return false;
        seenPages_[number] = true;
        return true;
    }

    std::unordered_set<std::uint32_t> seen_;
    std::vector<bool> seenPages_;
};

// Returns the index-th 4-byte word. Callers keep index below the vector's word count: at level 1
// sequence is below pages, which is at most entries; at level 2 pointerIndex is
// sequence/perPointerPage, which is below entries because pages is at most entries*perPointerPage.
std::uint32_t VectorEntry(Bytes vector, std::uint64_t index) {
    return *U32At(vector, static_cast<std::size_t>(index) * 4);
}

// Puts the count that DataCheck reached into a fault that PageWalk built with 0.
BlobOutcome WithDelivered(BlobOutcome outcome, std::uint64_t delivered) {
    outcome.bytesDelivered = delivered;
    return outcome;
}

// Refuses, before any read, a blob whose header vector cannot reach maxSequence+1 pages or that
// needs more pages than the file has. It then reads the pages in sequence order, loading each
// level 2 pointer page when its range begins.
BlobOutcome ReadPages(const PageFile& file, std::uint32_t pageSize, const BlobHeader& header, DataCheck& data) {
    const BlobFacts& facts = header.facts;
    const Bytes vector = header.body;
    const std::uint64_t entries = vector.size() / 4;
    // Held in 64 bits, as maxSequence may be UINT32_MAX. A maxSequence of 0 means one page.
    const std::uint64_t pages = static_cast<std::uint64_t>(facts.maxSequence) + 1;
    const std::uint64_t perPointerPage = (pageSize - kBlobPageDataOffset) / 4;
    // A level 1 vector names data pages directly; each level 2 entry names a pointer page holding
    // up to perPointerPage numbers. For example, a 40-byte level 1 body has 10 entries, so a
    // maxSequence of 10 (11 pages) is VectorTooShort.
    const std::uint64_t reachable = facts.level == 1 ? entries : entries * perPointerPage;
    if (pages > reachable)
        return Fault(BlobFault::VectorTooShort, header.page,
                     Number(pages) + " páginas, o cabeçalho alcança " + Number(reachable));
    if (pages > file.PageCount(pageSize))
        return Fault(BlobFault::TooManyPages, header.page,
                     Number(pages) + " páginas num arquivo de " + Number(file.PageCount(pageSize)));

    PageWalk walk(file, pageSize, facts);
    std::vector<std::uint8_t> pointers;  // the current pointer page's numbers (level 2)
    // No real index equals UINT64_MAX, so sequence 0 always loads the first pointer page.
    std::uint64_t pointerIndex = UINT64_MAX;
    std::uint32_t pointerPage = 0;
    std::uint32_t lastPage = header.page;
    for (std::uint64_t sequence = 0; sequence < pages; ++sequence) {
        std::uint32_t number = 0;
        if (facts.level == 1) {
            number = VectorEntry(vector, sequence);
        } else {
            // With perPointerPage P, sequences 0 to P-1 use vector entry 0 and sequence P moves to
            // entry 1.
            if (sequence / perPointerPage != pointerIndex) {
                pointerIndex = sequence / perPointerPage;
                pointerPage = VectorEntry(vector, pointerIndex);
                auto read = walk.PointerPage(pointerPage);
                if (auto* fault = std::get_if<BlobOutcome>(&read))
                    return WithDelivered(std::move(*fault), data.Delivered());
                const Bytes numbers = std::get<Bytes>(read);
                // The numbers are copied into pointers so they are kept while data pages are read
                // through the same walk.
                pointers.assign(numbers.begin(), numbers.end());
            }
            const std::uint64_t slot = sequence % perPointerPage;
            // A pointer page's own length may hold fewer numbers than slots. A missing slot is
            // reported against the pointer page.
            if ((slot + 1) * 4 > pointers.size())
                return Fault(BlobFault::VectorTooShort, pointerPage,
                             "a página de ponteiros tem " + Number(pointers.size() / 4) + " páginas, falta a " +
                                 Number(sequence),
                             data.Delivered());
            number = VectorEntry(pointers, slot);
        }
        // The cast keeps the value, since sequence is at most maxSequence.
        auto page = walk.DataPage(number, static_cast<std::uint32_t>(sequence));
        if (auto* fault = std::get_if<BlobOutcome>(&page)) return WithDelivered(std::move(*fault), data.Delivered());
        // Finish reports its faults against the last data page read.
        lastPage = number;
        if (auto fault = data.Feed(std::get<Bytes>(page), number)) return std::move(*fault);
    }
    if (auto fault = data.Finish(lastPage)) return std::move(*fault);
    return BlobOutcome{BlobFault::None, 0, data.Delivered(), {}};
}

}  // namespace

// Maps the record number to a data page sequence and line, gets the page number from dataPages,
// and checks that the page is this relation's page at that sequence. It then checks the line index
// and the record before copying the header.
std::variant<BlobHeader, BlobOutcome> ReadBlobHeader(const PageFile& file, std::uint32_t pageSize, const BlobId& id,
                                                     const DataPageLookup& dataPages) {
    if (!AnyVersionsPageSize(pageSize))
        return Fault(BlobFault::PageUnreadable, 0, "tamanho de página " + Number(pageSize));
    const auto place = PlaceOfRecord(id.recordNumber, pageSize);
    if (!place)
        return Fault(BlobFault::DataPageUnknown, 0, "número de registro " + Number(id.recordNumber) + " impossível");
    const auto number = dataPages(place->sequence);
    if (!number)
        return Fault(
            BlobFault::DataPageUnknown, 0,
            "sem página de dados na sequência " + Number(place->sequence) + " da tabela " + Number(id.relation));
    std::vector<std::uint8_t> buffer;
    const auto read = file.ReadPage(*number, pageSize, buffer);
    if (!read) return Fault(BlobFault::PageUnreadable, *number, "fora do arquivo ou ilegível");
    const Bytes page = *read;
    const auto dataPage = ReadDataPageHeader(page);
    // When the data page header cannot be read, the message shows 0 for the table and the
    // sequence.
    if (page[0] != kDataPageType || !dataPage || dataPage->relation != id.relation ||
        dataPage->sequence != place->sequence)
        return Fault(BlobFault::NotRelationDataPage, *number,
                     "tipo " + Number(page[0]) + ", tabela " + Number(dataPage ? dataPage->relation : 0) +
                         ", sequência " + Number(dataPage ? dataPage->sequence : 0));
    if ((page[1] & 0x80) != 0) return Fault(BlobFault::PageEncrypted, *number, "página cifrada");

    const std::uint16_t line = place->line;
    // Each line index entry is 4 bytes, an offset and then a length. indexEnd is where the index
    // ends, and it must fit the page.
    const std::size_t entry = kDataPageLinesOffset + 4 * static_cast<std::size_t>(line);
    const std::size_t indexEnd = kDataPageLinesOffset + 4 * static_cast<std::size_t>(dataPage->lineCount);
    if (line >= dataPage->lineCount || indexEnd > page.size())
        return Fault(BlobFault::HeaderMissing, *number,
                     "linha " + Number(line) + " de " + Number(dataPage->lineCount) + " linhas");
    const std::uint16_t offset = *U16At(page, entry);
    const std::uint16_t length = *U16At(page, entry + 2);
    // An offset of 0 marks an empty line.
    if (offset == 0) return Fault(BlobFault::HeaderMissing, *number, "linha " + Number(line) + " vazia");
    // The record must start past the line index, end inside the page and be at least a whole blob
    // header long.
    if (offset < indexEnd || static_cast<std::size_t>(offset) + length > page.size() || length < kBlobHeaderSize)
        return Fault(BlobFault::HeaderMissing, *number,
                     "linha " + Number(line) + " em " + Number(offset) + " com " + Number(length) + " bytes");
    const Bytes record = page.subspan(offset, length);

    BlobHeader header;
    header.id = id;
    header.page = *number;
    header.line = line;
    BlobFacts& facts = header.facts;
    // The header fields sit at fixed offsets 0 to 26 of the record; the body follows at
    // kBlobHeaderSize.
    facts.leadPage = *U32At(record, 0);
    facts.maxSequence = *U32At(record, 4);
    facts.maxSegment = *U16At(record, 8);
    facts.flags = *U16At(record, 10);
    facts.level = record[12];
    facts.segmentCount = *U32At(record, 16);
    facts.length = *U32At(record, 20);
    facts.subType = static_cast<std::int16_t>(*U16At(record, 24));
    facts.charset = record[26];
    if ((facts.flags & record_flag::kBlob) == 0)
        return Fault(BlobFault::NotBlobHeader, *number,
                     "linha " + Number(line) + " com as marcas " + Number(facts.flags) + ", sem a de blob");
    if ((facts.flags & record_flag::kDamaged) != 0)
        return Fault(BlobFault::MarkedDamaged, *number, "linha " + Number(line) + " marcada como danificada");
    // Level 0 keeps the data in the body; levels 1 and 2 keep page numbers there.
    if (facts.level > 2) return Fault(BlobFault::LevelUnknown, *number, "nível " + Number(facts.level));
    const Bytes body = record.subspan(kBlobHeaderSize);
    // The body is copied into the header, as buffer is local to this call and goes when it
    // returns.
    header.body.assign(body.begin(), body.end());
    return header;
}

// A header not made by ReadBlobHeader may hold any level or page size, so both are checked again.
// A level 0 body is fed once and finished, with faults reported against the header's page.
BlobOutcome ReadBlobData(const PageFile& file, std::uint32_t pageSize, const BlobHeader& header, const BlobSink& sink) {
    if (!AnyVersionsPageSize(pageSize))
        return Fault(BlobFault::PageUnreadable, 0, "tamanho de página " + Number(pageSize));
    DataCheck data(header.facts, sink);
    if (header.facts.level == 0) {
        if (auto fault = data.Feed(header.body, header.page)) return std::move(*fault);
        if (auto fault = data.Finish(header.page)) return std::move(*fault);
        return BlobOutcome{BlobFault::None, 0, data.Delivered(), {}};
    }
    if (header.facts.level > 2)
        return Fault(BlobFault::LevelUnknown, header.page, "nível " + Number(header.facts.level));
    return ReadPages(file, pageSize, header, data);
}

// Gives a fixed text for each fault; any value outside the enum gets the final text.
const char* BlobFaultText(BlobFault fault) {
    switch (fault) {
        case BlobFault::None: return "lido inteiro";
        case BlobFault::DataPageUnknown: return "página do cabeçalho do blob não encontrada";
        case BlobFault::PageUnreadable: return "página ilegível";
        case BlobFault::NotRelationDataPage: return "a página do cabeçalho não é da tabela";
        case BlobFault::PageEncrypted: return "página cifrada";
        case BlobFault::HeaderMissing: return "cabeçalho do blob ausente";
        case BlobFault::NotBlobHeader: return "o registro não é um cabeçalho de blob";
        case BlobFault::MarkedDamaged: return "cabeçalho marcado como danificado";
        case BlobFault::LevelUnknown: return "nível de blob desconhecido";
        case BlobFault::VectorTooShort: return "faltam números de página do blob";
        case BlobFault::TooManyPages: return "mais páginas que o arquivo tem";
        case BlobFault::WrongPageType: return "página de tipo errado";
        case BlobFault::WrongLeadPage: return "página de outro blob";
        case BlobFault::WrongSequence: return "página de blob fora de ordem";
        case BlobFault::LengthPastPage: return "comprimento além da página";
        case BlobFault::Loop: return "página repetida (laço)";
        case BlobFault::TooFewBytes: return "menos bytes que o cabeçalho diz";
        case BlobFault::TooManyBytes: return "mais bytes que o cabeçalho diz";
        case BlobFault::SegmentTooLong: return "segmento longo demais";
        case BlobFault::SegmentCountWrong: return "número de segmentos errado";
    }
    return "falha desconhecida";
}

}  // namespace ondisk
