#pragma once
// Data pages of real records for the row reader's tests: a record's header and run-length stream
// built byte by byte, pages of chosen records, pointer pages and RDB$PAGES rows, over the header
// and inventory TestImage.h gives.

#include "CandidateJudgement.h"
#include "Format.h"
#include "TestImage.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondisktest {

using Bytes = std::vector<std::uint8_t>;

// Format 1 of the tests' relation: an INTEGER id @4 and a VARCHAR(10) @8; 20 bytes.
ondisk::RecordFormat TestFormat(std::uint16_t number = 1);
ondisk::RelationFormats TestFormats();

// A row of TestFormat: its NULL bits (none set but the six past the fields), the id and the text.
Bytes RowData(std::int32_t id, const std::string& text);
// The id a row of TestFormat holds.
std::int32_t IdOf(const std::vector<std::uint8_t>& data);

// The bytes as literal runs of up to 127.
Bytes Pack(const Bytes& data);

struct RecordFields {
    std::uint32_t transaction = 7;  // below the images' oldest interesting, 10: committed
    std::uint16_t flags = 0;
    Bytes stream;
    std::uint8_t format = 1;
    std::uint32_t backPage = 0;
    std::uint16_t backLine = 0;
    std::uint32_t nextPage = 0;  // with the incomplete flag: the next fragment
    std::uint16_t nextLine = 0;
};

// Header (13 bytes, 22 with the incomplete flag) and stream.
Bytes Record(const RecordFields& fields);

// A data page of `records` in line order (an empty one is an empty line), placed 4-byte aligned
// from the page's end down.
Page RecordsPage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t sequence, std::uint16_t relation,
                 std::uint8_t pageFlags, const std::vector<Bytes>& records);

// A pointer page of `relation` listing `dataPages` from slot 0.
Page PointerPageImage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t sequence, std::uint16_t relation,
                      const std::vector<std::uint32_t>& dataPages, std::uint32_t next = 0);

// One RDB$PAGES record: page, relation, sequence, type.
Bytes PagesRecord(std::uint32_t page, std::uint16_t relation, std::uint32_t sequence, std::uint16_t type);

// Where a line's record starts on a page RecordsPage made.
std::uint16_t LineOffset(const Page& page, std::uint16_t line);

// An index for the tests: each row's key is what `keyOf` takes from its data, its leaves name
// `entries`; its walk reads them all unless `complete` is false.
ondisk::IndexEvidenceSource TestIndex(std::function<Bytes(const Bytes& data)> keyOf,
                                      std::vector<ondisk::IndexEntry> entries, bool complete = true);
// The id of a row of TestFormat as a key.
Bytes IdKey(std::int32_t id);
Bytes IdKeyOf(const Bytes& data);

}  // namespace ondisktest
