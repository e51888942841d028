/*
 * Damages a Firebird database of on-disk structure 12 in place, page by page. damage opens the
 * file through DatabaseFile, which checks the header page and derives the page size and page
 * count, describes every page with describePage, keeps the pages that fits accepts for the chosen
 * Kind, spreads the wanted number over them with choose, and rewrites each through applyDamage
 * with one Garbage stream seeded from the options, so a seed always gives the same bytes. Truncate
 * leaves that path and cuts the file's tail instead. readOdsVersion and setOdsVersion touch only
 * the header page's version fields, as raw bytes.
 */
#include "FbDamage.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <utility>

namespace fbdamage {
namespace {

// Offsets in the ODS 12 page layouts. Every page starts with a 16-byte header.
constexpr std::size_t kPageHeaderSize = 16;
constexpr std::size_t kHeaderPageSize = 16;      // header page: page size, 2 bytes
constexpr std::size_t kHeaderOdsVersion = 18;    // header page: ODS version, 2 bytes
constexpr std::uint16_t kOdsMajorMask = 0x7FFF;  // high bit marks a Firebird-made file
constexpr std::uint16_t kOdsMajor = 12;
constexpr std::uint16_t kOdsFirebirdFlag = 0x8000;
constexpr std::size_t kHeaderOdsMinor = 64;  // header page: ODS minor version, 2 bytes
// Data page: relation (2 bytes) at 20, slot count (2 bytes) at 22, then the slot array.
constexpr std::size_t kDataRelation = 20;
constexpr std::size_t kDataCount = 22;
constexpr std::size_t kDataSlots = 24;  // array of (offset, length), 2 bytes each
constexpr std::size_t kSlotSize = 4;
// Record headers hold page numbers (back versions, fragments); garbage there sends the server
// reading past the end of the file and the validation stops. The longest ODS 12 record header
// ends before this offset, so the garbage goes over the record data behind it.
constexpr std::size_t kRecordHeaderRoom = 24;
// B-tree page: relation, length, index id and level before the nodes, which start at 34.
constexpr std::size_t kBTreeRelation = 28;
constexpr std::size_t kBTreeLength = 30;
constexpr std::size_t kBTreeId = 32;
constexpr std::size_t kBTreeLevel = 33;
constexpr std::size_t kBTreeNodes = 34;
constexpr std::size_t kPageNumber = 12;  // every page: its own number, 4 bytes
// Pointer page: sequence (4 bytes) at 16 and relation (2 bytes) at 26.
constexpr std::size_t kPointerSequence = 16;
constexpr std::size_t kPointerRelation = 26;
constexpr std::size_t kPointerSlots = 32;       // array of data page numbers
constexpr std::size_t kTipStates = 20;          // after the page header and the next TIP's number
constexpr std::size_t kPageInventoryBody = 16;  // lowest free page, free extent, used, bits
constexpr std::size_t kPageFlags = 1;
constexpr std::size_t kIndexRootRelation = 16;
constexpr std::uint8_t kDataPageBlobHeaders = 4;  // data page flag: holds blob headers

// Little-endian access through at(), so an offset past the page throws std::out_of_range instead
// of reaching outside the vector.
std::uint16_t get16(const std::vector<std::uint8_t>& page, std::size_t at) {
    return static_cast<std::uint16_t>(page.at(at) | (page.at(at + 1) << 8));
}

void put16(std::vector<std::uint8_t>& page, std::size_t at, std::uint16_t value) {
    page.at(at) = static_cast<std::uint8_t>(value & 0xFF);
    page.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Low half first: the bytes 01 00 02 00 give 0x00020001.
std::uint32_t get32(const std::vector<std::uint8_t>& page, std::size_t at) {
    return static_cast<std::uint32_t>(get16(page, at)) | static_cast<std::uint32_t>(get16(page, at + 2)) << 16;
}

void put32(std::vector<std::uint8_t>& page, std::size_t at, std::uint32_t value) {
    put16(page, at, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(page, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Reproducible garbage (xorshift32); never all zero, so it cannot pass for an empty slot.
class Garbage {
public:
    // A zero seed is swapped for a fixed nonzero one, since xorshift started at zero stays zero.
    explicit Garbage(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
    std::uint8_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Setting the low bit makes every byte odd, so no garbage byte is zero.
        return static_cast<std::uint8_t>(state_ | 0x01);
    }
    void fill(std::vector<std::uint8_t>& page, std::size_t from, std::size_t to) {
        // Stops at the page end, so callers may pass any end.
        for (std::size_t i = from; i < to && i < page.size(); ++i) page[i] = next();
    }

private:
    std::uint32_t state_;
};

// With a relation given only that relation's pages qualify; otherwise any relation at or above
// kFirstUserRelation.
bool isUserPage(const PageInfo& info, const DamageOptions& options) {
    return options.relation ? info.relation == *options.relation : info.relation >= kFirstUserRelation;
}

bool isSystemPage(const PageInfo& info, const DamageOptions& options) {
    // Needs a relation below kFirstUserRelation that equals the given one, or
    // kIndexSegmentsRelation when none is given; a user relation given here matches nothing.
    return info.relation < kFirstUserRelation && info.relation == options.relation.value_or(kIndexSegmentsRelation);
}

// Kinds aimed at system structures are settled first, by page type and, where they take one, by a
// default system relation; the rest must pass isUserPage before the switch, which names every kind
// so that the ones settled above fall through to false.
bool fits(const PageInfo& info, const DamageOptions& options) {
    if (options.kind == Kind::SystemBTree)
        return isSystemPage(info, options) && info.type == PageType::BTree && info.level == 0;
    if (options.kind == Kind::TransactionInventory) return info.type == PageType::TransactionInventory;
    if (options.kind == Kind::PageInventory) return info.type == PageType::PageInventory;
    if (options.kind == Kind::TransactionInventoryZero) return info.type == PageType::TransactionInventory;
    if (options.kind == Kind::HeaderPageGarbage || options.kind == Kind::HeaderPageZero)
        return info.number == 0 && info.type == PageType::Header;
    // Only pointer pages of relation 0 qualify, whatever relation the options give.
    if (options.kind == Kind::PagesPointerGarbage) return info.type == PageType::Pointer && info.relation == 0;
    if (options.kind == Kind::GeneratorGarbage) return info.type == PageType::Generator;
    if (options.kind == Kind::FormatsGarbage)
        return info.type == PageType::Data && info.count > 0 &&
               info.relation == options.relation.value_or(kFormatsRelation);
    if (options.kind == Kind::RelationsGarbage)
        return info.type == PageType::Data && info.count > 0 &&
               info.relation == options.relation.value_or(kRelationsRelation);
    if (!isUserPage(info, options)) return false;
    switch (options.kind) {
        case Kind::Records:
        case Kind::Count:
        case Kind::ZeroPage:
        // These four need a data page with at least one slot.
        case Kind::HeaderGarbage: return info.type == PageType::Data && info.count > 0;
        case Kind::LineIndex:
            // The kDataPageBlobHeaders flag bit separates ordinary data pages from pages of blob
            // headers.
            return info.type == PageType::Data && info.count > 0 && (info.flags & kDataPageBlobHeaders) == 0;
        case Kind::BlobLineIndex:
            return info.type == PageType::Data && info.count > 0 && (info.flags & kDataPageBlobHeaders) != 0;
        case Kind::BTree: return info.type == PageType::BTree && info.level == 0;
        case Kind::IndexRootGarbage: return info.type == PageType::IndexRoot;
        case Kind::PointerGarbage:
        case Kind::PointerZero:
        case Kind::ForeignPointer: return info.type == PageType::Pointer;
        case Kind::SystemBTree:
        case Kind::TransactionInventory:
        case Kind::PageInventory:
        case Kind::Truncate:
        case Kind::RelationsGarbage:
        case Kind::HeaderPageGarbage:
        case Kind::TransactionInventoryZero:
        case Kind::HeaderPageZero:
        case Kind::PagesPointerGarbage:
        case Kind::FormatsGarbage:
        case Kind::GeneratorGarbage: break;
    }
    return false;
}

// Spread the chosen pages over the candidates instead of taking the first ones, so the damage
// does not always hit the start of a table.
std::vector<PageInfo> choose(const std::vector<PageInfo>& candidates, unsigned wanted) {
    std::vector<PageInfo> chosen;
    const std::size_t n = candidates.size();
    const std::size_t take = std::min<std::size_t>(wanted, n);
    for (std::size_t i = 0; i < take; ++i) chosen.push_back(candidates[(2 * i + 1) * n / (2 * take)]);
    return chosen;
}

// Reads each slot's offset and length and skips empty slots (offset 0) and records no longer than
// kRecordHeaderRoom; garbage goes from offset+24 to the record's end, so a record at 4000 of
// length 100 gets bytes 4024 to 4099.
void garbleRecords(std::vector<std::uint8_t>& page, const PageInfo& info, Garbage& garbage) {
    for (std::size_t slot = 0; slot < info.count; ++slot) {
        const std::size_t at = kDataSlots + slot * kSlotSize;
        // A count whose slots would run past the page ends the loop.
        if (at + kSlotSize > page.size()) break;
        const std::uint16_t offset = get16(page, at);
        const std::uint16_t length = get16(page, at + 2);
        if (offset == 0 || length <= kRecordHeaderRoom) continue;
        garbage.fill(page, std::size_t{offset} + kRecordHeaderRoom, std::size_t{offset} + length);
    }
}

// The fields before offset 34, relation and level among them, stay intact.
void garbleBTree(std::vector<std::uint8_t>& page, Garbage& garbage) { garbage.fill(page, kBTreeNodes, page.size()); }

// A count whose slot array runs into the records: the slots past the real ones then read record
// bytes as offsets and lengths.
void raiseCount(std::vector<std::uint8_t>& page, const PageInfo& info) {
    std::size_t lowestRecord = page.size();
    for (std::size_t slot = 0; slot < info.count; ++slot) {
        const std::uint16_t offset = get16(page, kDataSlots + slot * kSlotSize);
        if (offset != 0) lowestRecord = std::min<std::size_t>(lowestRecord, offset);
    }
    const std::size_t slotsToRecords = (lowestRecord - kDataSlots) / kSlotSize;
    const std::size_t raised = std::max<std::size_t>(slotsToRecords + 8, std::size_t{info.count} + 8);
    put16(page, kDataCount, static_cast<std::uint16_t>(std::min<std::size_t>(raised, 0xFFFF)));
}

// The donor's pointer page of the same relation and sequence, moved to its new place.
std::vector<std::uint8_t> foreignPointer(const PageInfo& info, const std::filesystem::path& donorPath) {
    if (donorPath.empty()) throw DamageError("a foreign pointer page needs a donor database (--donor)");
    const DatabaseFile donor(donorPath);
    for (const PageInfo& other : donor.pages()) {
        if (other.type != PageType::Pointer || other.relation != info.relation || other.sequence != info.sequence)
            continue;
        std::vector<std::uint8_t> page = donor.readPage(other.number);
        put32(page, kPageNumber, info.number);
        return page;
    }
    throw DamageError(donorPath.string() + " has no pointer page " + std::to_string(info.sequence) + " of relation " +
                      std::to_string(info.relation));
}

// Changes the page in memory only; damage writes it back. Each kind picks a byte range: LineIndex
// covers the slot array, 24 plus 4 per slot, so a page of 10 slots gets bytes 24 to 63.
void applyDamage(std::vector<std::uint8_t>& page, const PageInfo& info, Kind kind, const std::filesystem::path& donor,
                 Garbage& garbage) {
    switch (kind) {
        case Kind::Records: garbleRecords(page, info, garbage); break;
        case Kind::BTree: garbleBTree(page, garbage); break;
        case Kind::Count: raiseCount(page, info); break;
        case Kind::TransactionInventory: garbage.fill(page, kTipStates, page.size()); break;
        case Kind::PageInventory: garbage.fill(page, kPageInventoryBody, page.size()); break;
        case Kind::PointerGarbage:
        // The page-number array from 32 on is overwritten, keeping the pointer page's own header.
        case Kind::PagesPointerGarbage: garbage.fill(page, kPointerSlots, page.size()); break;
        // Covers the page header and the data page's relation and count, bytes 0 to 23.
        case Kind::HeaderGarbage: garbage.fill(page, 0, kDataSlots); break;
        case Kind::LineIndex:
        case Kind::BlobLineIndex:
            garbage.fill(page, kDataSlots, kDataSlots + std::size_t{info.count} * kSlotSize);
            break;
        case Kind::RelationsGarbage:
        case Kind::FormatsGarbage: garbage.fill(page, kDataSlots, page.size()); break;
        case Kind::IndexRootGarbage:
        // Only the 16-byte page header survives.
        case Kind::GeneratorGarbage: garbage.fill(page, kPageHeaderSize, page.size()); break;
        case Kind::HeaderPageGarbage: garbage.fill(page, 0, page.size()); break;
        case Kind::ForeignPointer: {
            std::vector<std::uint8_t> foreign = foreignPointer(info, donor);
            // A donor page of another size could not be written back, since writePage demands the
            // exact page size.
            if (foreign.size() != page.size()) throw DamageError("the donor database has another page size");
            page = std::move(foreign);
            break;
        }
        case Kind::ZeroPage:
        case Kind::SystemBTree:
        case Kind::PointerZero:
        case Kind::HeaderPageZero:
        case Kind::TransactionInventoryZero: std::fill(page.begin(), page.end(), 0); break;
        // damage returns through truncateFile before this for Truncate.
        case Kind::Truncate: break;
    }
}

// The last tenth of the file's pages (at least one) cut off.
std::vector<std::uint32_t> truncateFile(const std::filesystem::path& path, const DatabaseFile& file) {
    const std::uint32_t cut = std::max<std::uint32_t>(1, file.pageCount() / 10);
    if (file.pageCount() <= cut + 1) throw DamageError(path.string() + " is too short to be cut");
    std::vector<std::uint32_t> gone;
    for (std::uint32_t n = file.pageCount() - cut; n < file.pageCount(); ++n) gone.push_back(n);
    // std::uintmax_t keeps the new size from overflowing 32 bits for large files.
    std::filesystem::resize_file(path, std::uintmax_t{file.pageCount() - cut} * file.pageSize());
    return gone;
}

// The command-line names of the kinds, looked up in both directions; allKinds keeps this order.
constexpr std::array<std::pair<Kind, std::string_view>, 22> kKindNames{{
    {Kind::Records, "records"},
    {Kind::BTree, "btree"},
    {Kind::Count, "count"},
    {Kind::ZeroPage, "zero"},
    {Kind::SystemBTree, "system-btree"},
    {Kind::TransactionInventory, "tip"},
    {Kind::PageInventory, "pip"},
    {Kind::PointerGarbage, "pointer"},
    {Kind::PointerZero, "zero-pointer"},
    {Kind::ForeignPointer, "foreign-pointer"},
    {Kind::Truncate, "truncate"},
    {Kind::HeaderGarbage, "page-header"},
    {Kind::LineIndex, "lines"},
    {Kind::BlobLineIndex, "blob-lines"},
    {Kind::RelationsGarbage, "relations"},
    {Kind::HeaderPageGarbage, "header-page"},
    {Kind::TransactionInventoryZero, "zero-tip"},
    {Kind::HeaderPageZero, "zero-header"},
    {Kind::PagesPointerGarbage, "pages-pointer"},
    {Kind::FormatsGarbage, "formats"},
    {Kind::IndexRootGarbage, "index-root"},
    {Kind::GeneratorGarbage, "generators"},
}};

// Every kind except these four counts as structural.
bool isStructural(Kind kind) {
    return kind != Kind::Records && kind != Kind::BTree && kind != Kind::Count && kind != Kind::ZeroPage;
}

}  // namespace

// A kind missing from the table gives "?".
std::string_view kindName(Kind kind) {
    for (const auto& [k, name] : kKindNames)
        if (k == kind) return name;
    return "?";
}

// Exact, case-sensitive match; an unknown name gives nullopt.
std::optional<Kind> kindFromName(std::string_view name) {
    for (const auto& [k, n] : kKindNames)
        if (n == name) return k;
    return std::nullopt;
}

// Returns only the non-structural kinds: records, btree, count and zero, in table order.
std::vector<Kind> allKinds() {
    std::vector<Kind> kinds;
    for (const auto& entry : kKindNames)
        if (!isStructural(entry.first)) kinds.push_back(entry.first);
    return kinds;
}

// Reads the first 24 bytes and requires the header page type at byte 0, 12 in the low 15 bits of
// the version at 18, and a power-of-two page size of at least 1024 at 16; the page count is the
// file size divided by the page size, dropping a partial last page.
DatabaseFile::DatabaseFile(const std::filesystem::path& path) : path_(path) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw DamageError("cannot open " + path_.string());
    std::vector<std::uint8_t> head(kPageHeaderSize + 8, 0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (!in || static_cast<PageType>(head[0]) != PageType::Header)
        throw DamageError(path_.string() + " has no database header page");
    const std::uint16_t ods = get16(head, kHeaderOdsVersion) & kOdsMajorMask;
    if (ods != kOdsMajor) throw DamageError(path_.string() + ": on-disk structure " + std::to_string(ods) + ", not 12");
    pageSize_ = get16(head, kHeaderPageSize);
    if (pageSize_ < 1024 || (pageSize_ & (pageSize_ - 1)) != 0)
        throw DamageError(path_.string() + ": implausible page size " + std::to_string(pageSize_));
    pageCount_ = static_cast<std::uint32_t>(std::filesystem::file_size(path_) / pageSize_);
}

// Opens the file on each call; a page number at or past the page count throws before any read.
std::vector<std::uint8_t> DatabaseFile::readPage(std::uint32_t number) const {
    if (number >= pageCount_) throw DamageError("page " + std::to_string(number) + " past the end");
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::uint8_t> page(pageSize_);
    in.seekg(static_cast<std::streamoff>(number) * pageSize_);
    in.read(reinterpret_cast<char*>(page.data()), pageSize_);
    if (!in) throw DamageError("cannot read page " + std::to_string(number));
    return page;
}

// Opening with in and out keeps the file's contents; the page must be exactly one page long and
// within the page count, and the flush makes a failed write throw here.
void DatabaseFile::writePage(std::uint32_t number, const std::vector<std::uint8_t>& page) const {
    if (number >= pageCount_ || page.size() != pageSize_)
        throw DamageError("bad write of page " + std::to_string(number));
    std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(number) * pageSize_);
    out.write(reinterpret_cast<const char*>(page.data()), pageSize_);
    out.flush();
    if (!out) throw DamageError("cannot write page " + std::to_string(number));
}

// Reads the file front to back, page by page, so the result is in page-number order.
std::vector<PageInfo> DatabaseFile::pages() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<PageInfo> infos;
    std::vector<std::uint8_t> page(pageSize_);
    for (std::uint32_t n = 0; n < pageCount_; ++n) {
        in.read(reinterpret_cast<char*>(page.data()), pageSize_);
        if (!in) throw DamageError("cannot read page " + std::to_string(n));
        infos.push_back(describePage(n, page));
    }
    return infos;
}

// Type and flags are read for every page; relation, count, sequence, length, index id and level
// only for the page types that hold them, and the rest stay as PageInfo starts them.
PageInfo describePage(std::uint32_t number, const std::vector<std::uint8_t>& page) {
    PageInfo info;
    info.number = number;
    info.type = static_cast<PageType>(page.at(0));
    info.flags = page.at(kPageFlags);
    if (info.type == PageType::Data) {
        info.relation = get16(page, kDataRelation);
        info.count = get16(page, kDataCount);
    } else if (info.type == PageType::Pointer) {
        info.sequence = get32(page, kPointerSequence);
        info.relation = get16(page, kPointerRelation);
    } else if (info.type == PageType::IndexRoot) {
        info.relation = get16(page, kIndexRootRelation);
    } else if (info.type == PageType::BTree) {
        info.relation = get16(page, kBTreeRelation);
        info.length = get16(page, kBTreeLength);
        info.indexId = page.at(kBTreeId);
        info.level = page.at(kBTreeLevel);
    }
    return info;
}

// Throws when no page fits the kind or zero pages are asked for; returns the numbers of the pages
// written, in page order.
std::vector<std::uint32_t> damage(const std::filesystem::path& path, const DamageOptions& options,
                                  const std::filesystem::path& donor) {
    const DatabaseFile file(path);
    if (options.kind == Kind::Truncate) return truncateFile(path, file);
    std::vector<PageInfo> candidates;
    for (const PageInfo& info : file.pages())
        if (fits(info, options)) candidates.push_back(info);
    if (candidates.empty() || options.pages == 0)
        throw DamageError(path.string() + ": no page fits damage kind " + std::string(kindName(options.kind)));

    std::vector<std::uint32_t> damaged;
    // One Garbage serves all pages, so each page continues the same stream and a seed with the
    // same pages always gives the same bytes.
    Garbage garbage(options.seed);
    for (const PageInfo& info : choose(candidates, options.pages)) {
        std::vector<std::uint8_t> page = file.readPage(info.number);
        applyDamage(page, info, options.kind, donor, garbage);
        file.writePage(info.number, page);
        damaged.push_back(info.number);
    }
    return damaged;
}

// The header page is read and written as bytes, not through DatabaseFile: a file of another
// structure is exactly what these are for.
namespace {

// Opens the caller's stream with the given mode and reads the first 66 bytes, through the minor
// version field; a shorter file or a first byte other than the header type throws. No version or
// page size is checked.
std::vector<std::uint8_t> readHead(const std::filesystem::path& path, std::fstream& file, std::ios::openmode mode) {
    file.open(path, std::ios::binary | mode);
    if (!file) throw DamageError("cannot open " + path.string());
    std::vector<std::uint8_t> head(kHeaderOdsMinor + 2, 0);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (file.gcount() != static_cast<std::streamsize>(head.size()) ||
        head[0] != static_cast<std::uint8_t>(PageType::Header))
        throw DamageError(path.string() + ": no header page");
    return head;
}

}  // namespace

// Splits the version at 18 into the major (low 15 bits) and the Firebird flag, and adds the minor
// at 64: 0x800C gives major 12 with the flag set.
OdsVersion readOdsVersion(const std::filesystem::path& path) {
    std::fstream file;
    const std::vector<std::uint8_t> head = readHead(path, file, std::ios::in);
    const std::uint16_t version = get16(head, kHeaderOdsVersion);
    return {static_cast<std::uint16_t>(version & kOdsMajorMask), get16(head, kHeaderOdsMinor),
            (version & kOdsFirebirdFlag) != 0};
}

// Rejects a major with its high bit set, keeps the file's own flag bit, and writes back only the
// two 2-byte fields, leaving the rest of the header page as it was; major 13 on a flagged file
// writes 0x800D.
void setOdsVersion(const std::filesystem::path& path, std::uint16_t major, std::uint16_t minor) {
    if ((major & kOdsFirebirdFlag) != 0) throw DamageError("ODS major " + std::to_string(major) + " out of range");
    std::fstream file;
    std::vector<std::uint8_t> head = readHead(path, file, std::ios::in | std::ios::out);
    const auto flag = static_cast<std::uint16_t>(get16(head, kHeaderOdsVersion) & kOdsFirebirdFlag);
    put16(head, kHeaderOdsVersion, static_cast<std::uint16_t>(flag | major));
    put16(head, kHeaderOdsMinor, minor);
    // Each field is written at its own offset; the seek also separates the earlier read from the
    // writes, as a file stream opened for both requires.
    for (const std::size_t at : {kHeaderOdsVersion, kHeaderOdsMinor}) {
        file.seekp(static_cast<std::streamoff>(at));
        file.write(reinterpret_cast<const char*>(head.data() + at), 2);
    }
    if (!file.flush()) throw DamageError("cannot write " + path.string());
}

}  // namespace fbdamage
