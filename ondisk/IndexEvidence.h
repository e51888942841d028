#pragma once
// A table's indexes read from the file as evidence for the page search's candidates
// (CandidateJudgement.h): the index root page RDB$PAGES names, each active index on fields, its
// leaves walked from the file and a row's key built as the server builds it. Nothing is read
// here: the walk runs when the judgement asks for it, once per index.

#include "CandidateJudgement.h"
#include "FileReading.h"
#include "Format.h"

#include <cstdint>
#include <string>

namespace ondisk {

struct TableIndexes {
    IndexEvidence indexes;
    std::string fault;  // why the index root page could not be read (Portuguese); empty when it could
};

// `file` and `formats` must outlive the evidence.
TableIndexes IndexEvidenceOf(const FileReading& file, std::uint16_t relation, const RelationFormats& formats);

// A key as the operator reads it ("ID = 404"), given each segment's column name; nothing where the
// key's bytes cannot be turned back into values (several segments, a collation's sort key).
std::optional<std::string> KeyText(const IndexDescription& index, const IndexKey& key,
                                   const std::function<std::string(std::uint16_t field)>& columnName);

}  // namespace ondisk
