// Format 0 of Firebird 3's stored system tables (on-disk structure 12.0). The server holds these
// layouts in its code, never in RDB$FORMATS: field order, types and lengths are its definitions,
// the offsets are laid out as it lays them out when it opens a database (NULL bits rounded up to
// whole 32-bit words, text unaligned, varying on 2 bytes, every other type on its own length up to
// 8). Metadata text is UNICODE_FSS of 31 bytes; text blobs carry that character set too.
#include "SystemFormats.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "Format.h"

namespace ondisk {
namespace {

// Used in two roles in kFields: as the subType of a text field it is the character set, and as the
// scale of a blob it marks a text blob's character set. FieldsIn also depends on it: at ODS 13
// only 31-byte text with this subType is widened, so a 31-byte text field with subType 0 would
// keep its length.
constexpr std::int16_t kMetadataCharset = 3;  // UNICODE_FSS

// One row of the stored field list. A field's id is its position among the rows of its table, so
// inserting or reordering rows shifts the ids that SystemFieldName and SystemFieldId return and
// the offsets that LayOut computes.
struct SystemField {
    // Table id. It must match an id in kRelations for Formats to lay the table out, and all rows
    // of one table must sit together, because FieldsOf takes only the first unbroken run.
    std::uint16_t relation;
    // Name as stored. SystemFieldId compares it exactly, so case matters.
    const char* name;
    // One of the dtype constants. Align picks the alignment from it, and FieldsIn tests it for
    // kVarying and kText.
    std::uint8_t dtype;
    // Bytes the field takes in the record: 8 for a blob, 4 for kLong, 2 for kShort. LayOut adds it
    // to the running offset, and Align uses it as the alignment for types other than text and
    // varying.
    std::uint16_t length;  // varying: with its 2-byte length
    // Copied unchanged into FieldDescriptor::subType by LayOut.
    std::int16_t subType;  // text: character set; blob: blob sub type
    // Copied unchanged into FieldDescriptor::scale. It is 0 for every field that is not a text
    // blob.
    std::int8_t scale;     // text blob: its character set
};

// Pairs a stored table id with its name. The ids jump (32, then 42, 45, 47), so kRelations is
// searched by id rather than indexed.
struct SystemRelation {
    std::uint16_t id;
    const char* name;
};

// Formats lays out exactly these tables, so SystemFormat(relation) finds a table only if its id is
// here. SystemRelationName searches this array linearly.
constexpr SystemRelation kRelations[] = {
    {0, "RDB$PAGES"},
    {1, "RDB$DATABASE"},
    {2, "RDB$FIELDS"},
    {3, "RDB$INDEX_SEGMENTS"},
    {4, "RDB$INDICES"},
    {5, "RDB$RELATION_FIELDS"},
    {6, "RDB$RELATIONS"},
    {7, "RDB$VIEW_RELATIONS"},
    {8, "RDB$FORMATS"},
    {9, "RDB$SECURITY_CLASSES"},
    {10, "RDB$FILES"},
    {11, "RDB$TYPES"},
    {12, "RDB$TRIGGERS"},
    {13, "RDB$DEPENDENCIES"},
    {14, "RDB$FUNCTIONS"},
    {15, "RDB$FUNCTION_ARGUMENTS"},
    {16, "RDB$FILTERS"},
    {17, "RDB$TRIGGER_MESSAGES"},
    {18, "RDB$USER_PRIVILEGES"},
    {19, "RDB$TRANSACTIONS"},
    {20, "RDB$GENERATORS"},
    {21, "RDB$FIELD_DIMENSIONS"},
    {22, "RDB$RELATION_CONSTRAINTS"},
    {23, "RDB$REF_CONSTRAINTS"},
    {24, "RDB$CHECK_CONSTRAINTS"},
    {25, "RDB$LOG_FILES"},
    {26, "RDB$PROCEDURES"},
    {27, "RDB$PROCEDURE_PARAMETERS"},
    {28, "RDB$CHARACTER_SETS"},
    {29, "RDB$COLLATIONS"},
    {30, "RDB$EXCEPTIONS"},
    {31, "RDB$ROLES"},
    {32, "RDB$BACKUP_HISTORY"},
    {42, "RDB$PACKAGES"},
    {45, "RDB$AUTH_MAPPING"},
    {47, "RDB$DB_CREATORS"},
};

// Every stored system table's fields, in field id order within each table.
constexpr SystemField kFields[] = {
    // 0 RDB$PAGES
    {0, "RDB$PAGE_NUMBER", dtype::kLong, 4, 0, 0},
    {0, "RDB$RELATION_ID", dtype::kShort, 2, 0, 0},
    {0, "RDB$PAGE_SEQUENCE", dtype::kLong, 4, 0, 0},
    {0, "RDB$PAGE_TYPE", dtype::kShort, 2, 0, 0},
    // 1 RDB$DATABASE
    {1, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {1, "RDB$RELATION_ID", dtype::kShort, 2, 0, 0},
    {1, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {1, "RDB$CHARACTER_SET_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {1, "RDB$LINGER", dtype::kLong, 4, 0, 0},
    // 2 RDB$FIELDS
    {2, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {2, "RDB$QUERY_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {2, "RDB$VALIDATION_BLR", dtype::kBlob, 8, 2, 0},
    {2, "RDB$VALIDATION_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {2, "RDB$COMPUTED_BLR", dtype::kBlob, 8, 2, 0},
    {2, "RDB$COMPUTED_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {2, "RDB$DEFAULT_VALUE", dtype::kBlob, 8, 2, 0},
    {2, "RDB$DEFAULT_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {2, "RDB$FIELD_LENGTH", dtype::kShort, 2, 0, 0},
    {2, "RDB$FIELD_SCALE", dtype::kShort, 2, 0, 0},
    {2, "RDB$FIELD_TYPE", dtype::kShort, 2, 0, 0},
    {2, "RDB$FIELD_SUB_TYPE", dtype::kShort, 2, 0, 0},
    {2, "RDB$MISSING_VALUE", dtype::kBlob, 8, 2, 0},
    {2, "RDB$MISSING_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {2, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {2, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {2, "RDB$QUERY_HEADER", dtype::kBlob, 8, 1, kMetadataCharset},
    {2, "RDB$SEGMENT_LENGTH", dtype::kShort, 2, 0, 0},
    {2, "RDB$EDIT_STRING", dtype::kVarying, 129, 0, 0},
    {2, "RDB$EXTERNAL_LENGTH", dtype::kShort, 2, 0, 0},
    {2, "RDB$EXTERNAL_SCALE", dtype::kShort, 2, 0, 0},
    {2, "RDB$EXTERNAL_TYPE", dtype::kShort, 2, 0, 0},
    {2, "RDB$DIMENSIONS", dtype::kShort, 2, 0, 0},
    {2, "RDB$NULL_FLAG", dtype::kShort, 2, 0, 0},
    {2, "RDB$CHARACTER_LENGTH", dtype::kShort, 2, 0, 0},
    {2, "RDB$COLLATION_ID", dtype::kShort, 2, 0, 0},
    {2, "RDB$CHARACTER_SET_ID", dtype::kShort, 2, 0, 0},
    {2, "RDB$FIELD_PRECISION", dtype::kShort, 2, 0, 0},
    {2, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {2, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 3 RDB$INDEX_SEGMENTS
    {3, "RDB$INDEX_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {3, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {3, "RDB$FIELD_POSITION", dtype::kShort, 2, 0, 0},
    {3, "RDB$STATISTICS", dtype::kDouble, 8, 0, 0},
    // 4 RDB$INDICES
    {4, "RDB$INDEX_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {4, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {4, "RDB$INDEX_ID", dtype::kShort, 2, 0, 0},
    {4, "RDB$UNIQUE_FLAG", dtype::kShort, 2, 0, 0},
    {4, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {4, "RDB$SEGMENT_COUNT", dtype::kShort, 2, 0, 0},
    {4, "RDB$INDEX_INACTIVE", dtype::kShort, 2, 0, 0},
    {4, "RDB$INDEX_TYPE", dtype::kShort, 2, 0, 0},
    {4, "RDB$FOREIGN_KEY", dtype::kText, 31, kMetadataCharset, 0},
    {4, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {4, "RDB$EXPRESSION_BLR", dtype::kBlob, 8, 2, 0},
    {4, "RDB$EXPRESSION_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {4, "RDB$STATISTICS", dtype::kDouble, 8, 0, 0},
    // 5 RDB$RELATION_FIELDS
    {5, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {5, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {5, "RDB$FIELD_SOURCE", dtype::kText, 31, kMetadataCharset, 0},
    {5, "RDB$QUERY_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {5, "RDB$BASE_FIELD", dtype::kText, 31, kMetadataCharset, 0},
    {5, "RDB$EDIT_STRING", dtype::kVarying, 129, 0, 0},
    {5, "RDB$FIELD_POSITION", dtype::kShort, 2, 0, 0},
    {5, "RDB$QUERY_HEADER", dtype::kBlob, 8, 1, kMetadataCharset},
    {5, "RDB$UPDATE_FLAG", dtype::kShort, 2, 0, 0},
    {5, "RDB$FIELD_ID", dtype::kShort, 2, 0, 0},
    {5, "RDB$VIEW_CONTEXT", dtype::kShort, 2, 0, 0},
    {5, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {5, "RDB$DEFAULT_VALUE", dtype::kBlob, 8, 2, 0},
    {5, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {5, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {5, "RDB$COMPLEX_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {5, "RDB$NULL_FLAG", dtype::kShort, 2, 0, 0},
    {5, "RDB$DEFAULT_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {5, "RDB$COLLATION_ID", dtype::kShort, 2, 0, 0},
    {5, "RDB$GENERATOR_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {5, "RDB$IDENTITY_TYPE", dtype::kShort, 2, 0, 0},
    // 6 RDB$RELATIONS
    {6, "RDB$VIEW_BLR", dtype::kBlob, 8, 2, 0},
    {6, "RDB$VIEW_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {6, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {6, "RDB$RELATION_ID", dtype::kShort, 2, 0, 0},
    {6, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {6, "RDB$DBKEY_LENGTH", dtype::kShort, 2, 0, 0},
    {6, "RDB$FORMAT", dtype::kShort, 2, 0, 0},
    {6, "RDB$FIELD_ID", dtype::kShort, 2, 0, 0},
    {6, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {6, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {6, "RDB$EXTERNAL_FILE", dtype::kVarying, 257, 0, 0},
    {6, "RDB$RUNTIME", dtype::kBlob, 8, 5, 0},
    {6, "RDB$EXTERNAL_DESCRIPTION", dtype::kBlob, 8, 8, 0},
    {6, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {6, "RDB$DEFAULT_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {6, "RDB$FLAGS", dtype::kShort, 2, 0, 0},
    {6, "RDB$RELATION_TYPE", dtype::kShort, 2, 0, 0},
    // 7 RDB$VIEW_RELATIONS
    {7, "RDB$VIEW_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {7, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {7, "RDB$VIEW_CONTEXT", dtype::kShort, 2, 0, 0},
    {7, "RDB$CONTEXT_NAME", dtype::kText, 255, kMetadataCharset, 0},
    {7, "RDB$CONTEXT_TYPE", dtype::kShort, 2, 0, 0},
    {7, "RDB$PACKAGE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 8 RDB$FORMATS
    {8, "RDB$RELATION_ID", dtype::kShort, 2, 0, 0},
    {8, "RDB$FORMAT", dtype::kShort, 2, 0, 0},
    {8, "RDB$DESCRIPTOR", dtype::kBlob, 8, 6, 0},
    // 9 RDB$SECURITY_CLASSES
    {9, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {9, "RDB$ACL", dtype::kBlob, 8, kMetadataCharset, 0},
    {9, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    // 10 RDB$FILES
    {10, "RDB$FILE_NAME", dtype::kVarying, 257, 0, 0},
    {10, "RDB$FILE_SEQUENCE", dtype::kShort, 2, 0, 0},
    {10, "RDB$FILE_START", dtype::kLong, 4, 0, 0},
    {10, "RDB$FILE_LENGTH", dtype::kLong, 4, 0, 0},
    {10, "RDB$FILE_FLAGS", dtype::kShort, 2, 0, 0},
    {10, "RDB$SHADOW_NUMBER", dtype::kShort, 2, 0, 0},
    // 11 RDB$TYPES
    {11, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {11, "RDB$TYPE", dtype::kShort, 2, 0, 0},
    {11, "RDB$TYPE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {11, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {11, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    // 12 RDB$TRIGGERS
    {12, "RDB$TRIGGER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {12, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {12, "RDB$TRIGGER_SEQUENCE", dtype::kShort, 2, 0, 0},
    {12, "RDB$TRIGGER_TYPE", dtype::kInt64, 8, 0, 0},
    {12, "RDB$TRIGGER_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {12, "RDB$TRIGGER_BLR", dtype::kBlob, 8, 2, 0},
    {12, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {12, "RDB$TRIGGER_INACTIVE", dtype::kShort, 2, 0, 0},
    {12, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {12, "RDB$FLAGS", dtype::kShort, 2, 0, 0},
    {12, "RDB$VALID_BLR", dtype::kShort, 2, 0, 0},
    {12, "RDB$DEBUG_INFO", dtype::kBlob, 8, 9, 0},
    {12, "RDB$ENGINE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {12, "RDB$ENTRYPOINT", dtype::kText, 255, 0, 0},
    // 13 RDB$DEPENDENCIES
    {13, "RDB$DEPENDENT_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {13, "RDB$DEPENDED_ON_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {13, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {13, "RDB$DEPENDENT_TYPE", dtype::kShort, 2, 0, 0},
    {13, "RDB$DEPENDED_ON_TYPE", dtype::kShort, 2, 0, 0},
    {13, "RDB$PACKAGE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 14 RDB$FUNCTIONS
    {14, "RDB$FUNCTION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {14, "RDB$FUNCTION_TYPE", dtype::kShort, 2, 0, 0},
    {14, "RDB$QUERY_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {14, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {14, "RDB$MODULE_NAME", dtype::kVarying, 257, 0, 0},
    {14, "RDB$ENTRYPOINT", dtype::kText, 255, 0, 0},
    {14, "RDB$RETURN_ARGUMENT", dtype::kShort, 2, 0, 0},
    {14, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {14, "RDB$ENGINE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {14, "RDB$PACKAGE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {14, "RDB$PRIVATE_FLAG", dtype::kShort, 2, 0, 0},
    {14, "RDB$FUNCTION_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {14, "RDB$FUNCTION_ID", dtype::kShort, 2, 0, 0},
    {14, "RDB$FUNCTION_BLR", dtype::kBlob, 8, 2, 0},
    {14, "RDB$VALID_BLR", dtype::kShort, 2, 0, 0},
    {14, "RDB$DEBUG_INFO", dtype::kBlob, 8, 9, 0},
    {14, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {14, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {14, "RDB$LEGACY_FLAG", dtype::kShort, 2, 0, 0},
    {14, "RDB$DETERMINISTIC_FLAG", dtype::kShort, 2, 0, 0},
    // 15 RDB$FUNCTION_ARGUMENTS
    {15, "RDB$FUNCTION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {15, "RDB$ARGUMENT_POSITION", dtype::kShort, 2, 0, 0},
    {15, "RDB$MECHANISM", dtype::kShort, 2, 0, 0},
    {15, "RDB$FIELD_TYPE", dtype::kShort, 2, 0, 0},
    {15, "RDB$FIELD_SCALE", dtype::kShort, 2, 0, 0},
    {15, "RDB$FIELD_LENGTH", dtype::kShort, 2, 0, 0},
    {15, "RDB$FIELD_SUB_TYPE", dtype::kShort, 2, 0, 0},
    {15, "RDB$CHARACTER_SET_ID", dtype::kShort, 2, 0, 0},
    {15, "RDB$FIELD_PRECISION", dtype::kShort, 2, 0, 0},
    {15, "RDB$CHARACTER_LENGTH", dtype::kShort, 2, 0, 0},
    {15, "RDB$PACKAGE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {15, "RDB$ARGUMENT_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {15, "RDB$FIELD_SOURCE", dtype::kText, 31, kMetadataCharset, 0},
    {15, "RDB$DEFAULT_VALUE", dtype::kBlob, 8, 2, 0},
    {15, "RDB$DEFAULT_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {15, "RDB$COLLATION_ID", dtype::kShort, 2, 0, 0},
    {15, "RDB$NULL_FLAG", dtype::kShort, 2, 0, 0},
    {15, "RDB$ARGUMENT_MECHANISM", dtype::kShort, 2, 0, 0},
    {15, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {15, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {15, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {15, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    // 16 RDB$FILTERS
    {16, "RDB$FUNCTION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {16, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {16, "RDB$MODULE_NAME", dtype::kVarying, 257, 0, 0},
    {16, "RDB$ENTRYPOINT", dtype::kText, 255, 0, 0},
    {16, "RDB$INPUT_SUB_TYPE", dtype::kShort, 2, 0, 0},
    {16, "RDB$OUTPUT_SUB_TYPE", dtype::kShort, 2, 0, 0},
    {16, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {16, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {16, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 17 RDB$TRIGGER_MESSAGES
    {17, "RDB$TRIGGER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {17, "RDB$MESSAGE_NUMBER", dtype::kShort, 2, 0, 0},
    {17, "RDB$MESSAGE", dtype::kVarying, 1025, 0, 0},
    // 18 RDB$USER_PRIVILEGES
    {18, "RDB$USER", dtype::kText, 31, kMetadataCharset, 0},
    {18, "RDB$GRANTOR", dtype::kText, 31, kMetadataCharset, 0},
    {18, "RDB$PRIVILEGE", dtype::kText, 6, 0, 0},
    {18, "RDB$GRANT_OPTION", dtype::kShort, 2, 0, 0},
    {18, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {18, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {18, "RDB$USER_TYPE", dtype::kShort, 2, 0, 0},
    {18, "RDB$OBJECT_TYPE", dtype::kShort, 2, 0, 0},
    // 19 RDB$TRANSACTIONS
    {19, "RDB$TRANSACTION_ID", dtype::kInt64, 8, 0, 0},
    {19, "RDB$TRANSACTION_STATE", dtype::kShort, 2, 0, 0},
    {19, "RDB$TIMESTAMP", dtype::kTimestamp, 8, 0, 0},
    {19, "RDB$TRANSACTION_DESCRIPTION", dtype::kBlob, 8, 7, 0},
    // 20 RDB$GENERATORS
    {20, "RDB$GENERATOR_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {20, "RDB$GENERATOR_ID", dtype::kShort, 2, 0, 0},
    {20, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {20, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {20, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {20, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {20, "RDB$INITIAL_VALUE", dtype::kInt64, 8, 0, 0},
    {20, "RDB$GENERATOR_INCREMENT", dtype::kLong, 4, 0, 0},
    // 21 RDB$FIELD_DIMENSIONS
    {21, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {21, "RDB$DIMENSION", dtype::kShort, 2, 0, 0},
    {21, "RDB$LOWER_BOUND", dtype::kLong, 4, 0, 0},
    {21, "RDB$UPPER_BOUND", dtype::kLong, 4, 0, 0},
    // 22 RDB$RELATION_CONSTRAINTS
    {22, "RDB$CONSTRAINT_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {22, "RDB$CONSTRAINT_TYPE", dtype::kText, 11, 0, 0},
    {22, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {22, "RDB$DEFERRABLE", dtype::kText, 3, 0, 0},
    {22, "RDB$INITIALLY_DEFERRED", dtype::kText, 3, 0, 0},
    {22, "RDB$INDEX_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 23 RDB$REF_CONSTRAINTS
    {23, "RDB$CONSTRAINT_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {23, "RDB$CONST_NAME_UQ", dtype::kText, 31, kMetadataCharset, 0},
    {23, "RDB$MATCH_OPTION", dtype::kText, 7, 0, 0},
    {23, "RDB$UPDATE_RULE", dtype::kText, 11, 0, 0},
    {23, "RDB$DELETE_RULE", dtype::kText, 11, 0, 0},
    // 24 RDB$CHECK_CONSTRAINTS
    {24, "RDB$CONSTRAINT_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {24, "RDB$TRIGGER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 25 RDB$LOG_FILES
    {25, "RDB$FILE_NAME", dtype::kVarying, 257, 0, 0},
    {25, "RDB$FILE_SEQUENCE", dtype::kShort, 2, 0, 0},
    {25, "RDB$FILE_LENGTH", dtype::kLong, 4, 0, 0},
    {25, "RDB$FILE_PARTITIONS", dtype::kShort, 2, 0, 0},
    {25, "RDB$FILE_P_OFFSET", dtype::kLong, 4, 0, 0},
    {25, "RDB$FILE_FLAGS", dtype::kShort, 2, 0, 0},
    // 26 RDB$PROCEDURES
    {26, "RDB$PROCEDURE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {26, "RDB$PROCEDURE_ID", dtype::kShort, 2, 0, 0},
    {26, "RDB$PROCEDURE_INPUTS", dtype::kShort, 2, 0, 0},
    {26, "RDB$PROCEDURE_OUTPUTS", dtype::kShort, 2, 0, 0},
    {26, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {26, "RDB$PROCEDURE_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {26, "RDB$PROCEDURE_BLR", dtype::kBlob, 8, 2, 0},
    {26, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {26, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {26, "RDB$RUNTIME", dtype::kBlob, 8, 5, 0},
    {26, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {26, "RDB$PROCEDURE_TYPE", dtype::kShort, 2, 0, 0},
    {26, "RDB$VALID_BLR", dtype::kShort, 2, 0, 0},
    {26, "RDB$DEBUG_INFO", dtype::kBlob, 8, 9, 0},
    {26, "RDB$ENGINE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {26, "RDB$ENTRYPOINT", dtype::kText, 255, 0, 0},
    {26, "RDB$PACKAGE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {26, "RDB$PRIVATE_FLAG", dtype::kShort, 2, 0, 0},
    // 27 RDB$PROCEDURE_PARAMETERS
    {27, "RDB$PARAMETER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {27, "RDB$PROCEDURE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {27, "RDB$PARAMETER_NUMBER", dtype::kShort, 2, 0, 0},
    {27, "RDB$PARAMETER_TYPE", dtype::kShort, 2, 0, 0},
    {27, "RDB$FIELD_SOURCE", dtype::kText, 31, kMetadataCharset, 0},
    {27, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {27, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {27, "RDB$DEFAULT_VALUE", dtype::kBlob, 8, 2, 0},
    {27, "RDB$DEFAULT_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {27, "RDB$COLLATION_ID", dtype::kShort, 2, 0, 0},
    {27, "RDB$NULL_FLAG", dtype::kShort, 2, 0, 0},
    {27, "RDB$PARAMETER_MECHANISM", dtype::kShort, 2, 0, 0},
    {27, "RDB$FIELD_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {27, "RDB$RELATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {27, "RDB$PACKAGE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 28 RDB$CHARACTER_SETS
    {28, "RDB$CHARACTER_SET_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {28, "RDB$FORM_OF_USE", dtype::kText, 31, kMetadataCharset, 0},
    {28, "RDB$NUMBER_OF_CHARACTERS", dtype::kLong, 4, 0, 0},
    {28, "RDB$DEFAULT_COLLATE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {28, "RDB$CHARACTER_SET_ID", dtype::kShort, 2, 0, 0},
    {28, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {28, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {28, "RDB$FUNCTION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {28, "RDB$BYTES_PER_CHARACTER", dtype::kShort, 2, 0, 0},
    {28, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {28, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 29 RDB$COLLATIONS
    {29, "RDB$COLLATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {29, "RDB$COLLATION_ID", dtype::kShort, 2, 0, 0},
    {29, "RDB$CHARACTER_SET_ID", dtype::kShort, 2, 0, 0},
    {29, "RDB$COLLATION_ATTRIBUTES", dtype::kShort, 2, 0, 0},
    {29, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {29, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {29, "RDB$FUNCTION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {29, "RDB$BASE_COLLATION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {29, "RDB$SPECIFIC_ATTRIBUTES", dtype::kBlob, 8, 1, kMetadataCharset},
    {29, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {29, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 30 RDB$EXCEPTIONS
    {30, "RDB$EXCEPTION_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {30, "RDB$EXCEPTION_NUMBER", dtype::kLong, 4, 0, 0},
    {30, "RDB$MESSAGE", dtype::kVarying, 1025, 0, 0},
    {30, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {30, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {30, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {30, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    // 31 RDB$ROLES
    {31, "RDB$ROLE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {31, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {31, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    {31, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {31, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    // 32 RDB$BACKUP_HISTORY
    {32, "RDB$BACKUP_ID", dtype::kLong, 4, 0, 0},
    {32, "RDB$TIMESTAMP", dtype::kTimestamp, 8, 0, 0},
    {32, "RDB$BACKUP_LEVEL", dtype::kLong, 4, 0, 0},
    {32, "RDB$GUID", dtype::kText, 38, 0, 0},
    {32, "RDB$SCN", dtype::kLong, 4, 0, 0},
    {32, "RDB$FILE_NAME", dtype::kVarying, 257, 0, 0},
    // 42 RDB$PACKAGES
    {42, "RDB$PACKAGE_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {42, "RDB$PACKAGE_HEADER_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {42, "RDB$PACKAGE_BODY_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset},
    {42, "RDB$VALID_BODY_FLAG", dtype::kShort, 2, 0, 0},
    {42, "RDB$SECURITY_CLASS", dtype::kText, 31, kMetadataCharset, 0},
    {42, "RDB$OWNER_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {42, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {42, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    // 45 RDB$AUTH_MAPPING
    {45, "RDB$MAP_NAME", dtype::kText, 31, kMetadataCharset, 0},
    {45, "RDB$MAP_USING", dtype::kText, 1, kMetadataCharset, 0},
    {45, "RDB$MAP_PLUGIN", dtype::kText, 31, kMetadataCharset, 0},
    {45, "RDB$MAP_DB", dtype::kText, 31, kMetadataCharset, 0},
    {45, "RDB$MAP_FROM_TYPE", dtype::kText, 31, kMetadataCharset, 0},
    {45, "RDB$MAP_FROM", dtype::kText, 255, kMetadataCharset, 0},
    {45, "RDB$MAP_TO_TYPE", dtype::kShort, 2, 0, 0},
    {45, "RDB$MAP_TO", dtype::kText, 31, kMetadataCharset, 0},
    {45, "RDB$SYSTEM_FLAG", dtype::kShort, 2, 0, 0},
    {45, "RDB$DESCRIPTION", dtype::kBlob, 8, 1, kMetadataCharset},
    // 47 RDB$DB_CREATORS
    {47, "RDB$USER", dtype::kText, 31, kMetadataCharset, 0},
    {47, "RDB$USER_TYPE", dtype::kShort, 2, 0, 0},
};

// Returns one table's fields as a view into kFields, found by two linear scans: one to the table's
// first row, then one to the next row of another table. An unknown id makes first equal to end and
// gives an empty span, so FieldsIn, LayOut and the name lookups see no fields. Only the first
// contiguous run counts, so rows of a table split by another table's rows would be cut off.
std::span<const SystemField> FieldsOf(std::uint16_t relation) {
    const auto first = std::find_if(std::begin(kFields), std::end(kFields),
                                    [relation](const SystemField& field) { return field.relation == relation; });
    // Scanning starts at first, so when first is already end it returns end at once.
    const auto last = std::find_if(first, std::end(kFields),
                                   [relation](const SystemField& field) { return field.relation != relation; });
    // The span points into the static kFields array, so it stays valid for the life of the
    // program.
    return {first, last};
}

// The server's alignment of a field in a record: none for text, 2 for varying, else the type's
// length up to the version's largest (met.epp's MET_align).
std::uint32_t Align(std::uint32_t offset, const FieldDescriptor& field, std::uint32_t largest) {
    // Start from the length, so a kLong aligns on 4, a kShort on 2, and kDouble, kInt64,
    // kTimestamp and kBlob on 8, before the cap below.
    std::uint32_t alignment = field.length;
    // Text and C strings are placed at the next free byte. Returning here also keeps their lengths
    // (31, 255, 252) from being used as an alignment.
    if (field.dtype == dtype::kText || field.dtype == dtype::kCString) return offset;
    // A varying field aligns on its 2-byte count whatever its length; without this,
    // RDB$EDIT_STRING's 129 would be taken as the alignment.
    if (field.dtype == dtype::kVarying) alignment = 2;
    // largest is 8 for Firebird 3's own formats and the file's systemFieldAlignment otherwise.
    // With a cap of 4, an 8-byte blob at offset 10 goes to 12 instead of 16.
    alignment = std::min<std::uint32_t>(alignment, largest);
    // Rounds up to a multiple of alignment: offset 10 with alignment 8 gives (10+7)/8*8 = 16, and
    // an aligned offset such as 16 stays 16. The 1-byte kBoolean has alignment 1 and keeps any
    // offset.
    return (offset + alignment - 1) / alignment * alignment;
}

// Turns a field list into a RecordFormat, keeping the list's order and placing each field at the
// first offset Align allows after the NULL bits and the fields before it. For RDB$PAGES,
// RDB$PAGE_NUMBER goes to 4, RDB$RELATION_ID to 8, RDB$PAGE_SEQUENCE aligns from 10 to 12, and
// RDB$PAGE_TYPE goes to 16, ending at 18. An empty list gives a format with no fields.
RecordFormat LayOut(std::span<const SystemField> fields, std::uint32_t largestAlignment = 8) {
    RecordFormat format;
    // Number of fields, which sizes the NULL area. With 4 fields, (4+32) & ~31 is 32 bits, or 4
    // bytes; 31 fields still take 4 bytes; 32 fields take 64 bits, or 8 bytes, because one spare
    // bit is always kept.
    const auto count = static_cast<std::uint32_t>(fields.size());
    // NULL bits in whole 32-bit words, with room for one bit more than the fields have.
    std::uint32_t offset = ((count + 32) & ~31u) >> 3;
    // Visited in list order, which is field id order.
    for (const SystemField& source : fields) {
        FieldDescriptor field;
        field.dtype = source.dtype;
        field.length = source.length;
        field.subType = source.subType;
        field.scale = source.scale;
        // Align runs before the offset is recorded, and the offset then grows only by the field's
        // length, so any gap between fields is the padding Align adds.
        offset = Align(offset, field, largestAlignment);
        field.offset = offset;
        offset += field.length;
        // A descriptor's index in format.fields equals the field's position in the list passed in.
        format.fields.push_back(field);
    }
    // Only fields is filled in here.
    return format;
}

// Firebird 3's formats for every table in kRelations, built on the first call and then shared.
// Later calls return the same map, so the pointers SystemFormat hands out stay valid for the life
// of the program.
const std::map<std::uint16_t, RecordFormat>& Formats() {
    // A function-local static: the language runs the lambda once and makes concurrent first
    // callers wait for it, so no lock is needed here, unlike the cache in SystemFormat(relation,
    // layout).
    static const std::map<std::uint16_t, RecordFormat> formats = [] {
        std::map<std::uint16_t, RecordFormat> all;
        // Each table is laid out with LayOut's default alignment cap of 8. If an id appeared twice
        // in kRelations, emplace would keep the first entry.
        for (const SystemRelation& relation : kRelations) all.emplace(relation.id, LayOut(FieldsOf(relation.id)));
        return all;
    }();
    return formats;
}

// Other versions. In the tables the catalogue is read from, each older version holds the first
// fields of Firebird 3's list (relations.h and fields.h at R1_5_6, R2_0_7, R2_1_7, R2_5_9), of the
// same types but for those kChangedBefore names and the varying ones' count; Firebird 4 and 5 hold
// all of them, their metadata names widened to 63 characters of 4 bytes, and append fields of
// their own (v4.0.0, v5.0.0).
constexpr std::uint16_t kTablesOfEveryVersion[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 20, 22, 26, 27, 28, 29, 30};

// A row gives how many of Firebird 3's leading fields a table holds in files of one major, from
// one minor on. FieldsIn keeps that many fields and drops the rest.
struct FieldsHeld {
    // Only majors below 12 are looked up.
    std::uint16_t major;
    std::uint16_t minor;  // from this minor of the major on
    // Table id as in kRelations.
    std::uint16_t relation;
    std::uint16_t count;  // of Firebird 3's fields; a table no row of its major lists holds them all
};

// FieldsIn matches rows on major and relation and keeps the greatest minor not above the file's.
// Relation 27 at ODS 11.2 matches 11.0 (7), 11.1 (12) and 11.2 (14) and keeps 14, while at 11.1 it
// keeps 12. A table with no row for a major, such as RDB$INDEX_SEGMENTS at 11.x, keeps all its
// fields; at ODS 10 the row {10, 0, 3, 3} drops RDB$STATISTICS. Row order does not matter.
constexpr FieldsHeld kFieldsHeld[] = {
    // ODS 10 (R1_5_6: the list 10.0 and 10.1 share; 10.1 added indices only)
    {10, 0, 1, 4},
    {10, 0, 2, 28},
    {10, 0, 3, 3},
    {10, 0, 5, 19},
    {10, 0, 6, 16},
    {10, 0, 20, 3},
    {10, 0, 28, 9},
    {10, 0, 29, 7},
    {10, 0, 12, 10},
    {10, 0, 26, 11},
    {10, 0, 30, 5},
    {10, 0, 27, 7},
    // ODS 11.0 (R2_0_7)
    {11, 0, 1, 4},
    {11, 0, 2, 28},
    {11, 0, 5, 19},
    {11, 0, 6, 16},
    {11, 0, 20, 4},
    {11, 0, 28, 9},
    {11, 0, 29, 9},
    {11, 0, 12, 10},
    {11, 0, 26, 11},
    {11, 0, 30, 5},
    {11, 0, 27, 7},
    // ODS 11.1 and 11.2 (R2_1_7, R2_5_9): RDB$RELATION_TYPE added; RDB$VALID_BLR and
    // RDB$DEBUG_INFO of triggers and procedures, with RDB$PROCEDURE_TYPE (ini.epp INI_init2)
    {11, 1, 1, 4},
    {11, 1, 2, 28},
    {11, 1, 5, 19},
    {11, 1, 20, 4},
    {11, 1, 28, 9},
    {11, 1, 29, 9},
    {11, 1, 12, 12},
    {11, 1, 26, 14},
    {11, 1, 30, 5},
    {11, 1, 6, 17},
    {11, 1, 27, 12},
    // ODS 11.2 (R2_5_9): RDB$FIELD_NAME and RDB$RELATION_NAME of procedure parameters
    {11, 2, 27, 14},
};

// Fields whose type older versions lay out otherwise than Firebird 3 (fields.h and ini.epp at
// R1_5_6, R2_5_9): they keep their place, only their length or type differs.
struct FieldChanged {
    // Applies when the file's (major, minor), compared as a tuple, sorts below this pair; {12, 0}
    // covers every 10.x and 11.x file.
    std::uint16_t major;  // before this major (and minor)
    std::uint16_t minor;
    std::uint16_t relation;
    // Matched exactly against SystemField::name within the same relation.
    const char* name;
    // Type used in place of Firebird 3's.
    std::uint8_t dtype;
    std::uint16_t length;  // as laid out: a varying one with its 2-byte count
};

// FieldsIn applies these rows after taking off the varying count, so the length here is final.
// RDB$MESSAGE at ODS 10.1 goes from 1025 to 1023, then to 80 from its row; at ODS 11.0 the row no
// longer applies (11.0 is not below 11.0), so 1023 stays. The rows only affect files below ODS 12,
// because FieldsIn checks them only there.
constexpr FieldChanged kChangedBefore[] = {
    // RDB$TRIGGER_TYPE widened to 64 bits for DDL triggers in ODS 12.
    {12, 0, 12, "RDB$TRIGGER_TYPE", dtype::kShort, 2},
    // RDB$MESSAGE was 80 bytes, its count included, before ODS 11.
    {11, 0, 30, "RDB$MESSAGE", dtype::kVarying, 80},
};

// Before ODS 11.2 the server laid out a varying field with fields.h's length, its count inside it:
// two bytes shorter than its declared length says.
bool CountInsideVarying(const OdsLayout& layout) {
    // True for 10.x, 11.0 and 11.1, false from 11.2 on. FieldsIn calls it only for majors below
    // 12.
    return layout.major < 11 || (layout.major == 11 && layout.minor < 2);
}

// A field that ODS 13 files hold after Firebird 3's fields; field.relation says which table gets
// it.
struct FieldAppended {
    std::uint16_t minor;  // ODS 13.minor and later
    // A full row in kFields' shape, pushed as it stands. The 252-byte widening does not touch it,
    // because that loop runs before fields are appended.
    SystemField field;
};

// Appended in array order, so RDB$INDICES gets RDB$CONDITION_BLR and then RDB$CONDITION_SOURCE
// after its own fields. An entry with minor 1 appears only from ODS 13.1 on.
constexpr FieldAppended kAppended13[] = {
    {0, {1, "RDB$SQL_SECURITY", dtype::kBoolean, 1, 0, 0}},
    {0, {6, "RDB$SQL_SECURITY", dtype::kBoolean, 1, 0, 0}},
    {0, {12, "RDB$SQL_SECURITY", dtype::kBoolean, 1, 0, 0}},
    {0, {26, "RDB$SQL_SECURITY", dtype::kBoolean, 1, 0, 0}},
    {1, {4, "RDB$CONDITION_BLR", dtype::kBlob, 8, 2, 0}},
    {1, {4, "RDB$CONDITION_SOURCE", dtype::kBlob, 8, 1, kMetadataCharset}},
};

// 63 characters of 4 bytes: 63 × 4 = 252. It replaces the 31-byte length of metadata names from
// ODS 13 on, and being text the field needs no alignment.
constexpr std::uint16_t kOds13NameBytes = 252;

// Builds one table's field list as a given ODS holds it, starting from a copy of Firebird 3's
// list. Below 12 the list is cut to the held count and retyped; from 13 on, names are widened and
// appended fields added; at exactly 12 the copy comes back unchanged. An unknown relation gives an
// empty list.
std::vector<SystemField> FieldsIn(std::uint16_t relation, const OdsLayout& layout) {
    const auto all = FieldsOf(relation);
    // A copy, because kFields is constexpr; every step below edits this vector.
    std::vector<SystemField> fields(all.begin(), all.end());
    // ODS 12 files match Firebird 3's list, so only older files lose fields or take older types.
    if (layout.major < 12) {
        // The table's row of the latest minor of the file's major the file has reached; a table
        // no row lists holds every field.
        const FieldsHeld* held = nullptr;
        // All rows are scanned, and their order does not matter because the greatest qualifying
        // minor wins.
        for (const FieldsHeld& row : kFieldsHeld)
            if (row.major == layout.major && row.relation == relation && row.minor <= layout.minor &&
                (!held || row.minor > held->minor))
                held = &row;
        // min guards against a count larger than the list. With no row, the list is kept whole.
        if (held) fields.resize(std::min<std::size_t>(held->count, fields.size()));
        for (SystemField& field : fields) {
            // Below 11.2 the count is inside the declared length, so 129 becomes 127, 257 becomes
            // 255 and 1025 becomes 1023. This runs before the change rows, so a changed row's
            // length is final.
            if (field.dtype == dtype::kVarying && CountInsideVarying(layout)) field.length -= 2;
            // Checked only for fields that survived the cut, so a change to a field the file does
            // not hold has no effect.
            for (const FieldChanged& changed : kChangedBefore)
                if (changed.relation == relation && std::string_view(changed.name) == field.name &&
                    std::tie(layout.major, layout.minor) < std::tie(changed.major, changed.minor)) {
                    field.dtype = changed.dtype;
                    field.length = changed.length;
                }
        }
    }
    // Applies to every major from 13 up.
    if (layout.major >= 13) {
        // Widens only 31-byte metadata text. RDB$CONTEXT_NAME (255 bytes) and RDB$MAP_USING (1
        // byte) keep their lengths.
        for (SystemField& field : fields)
            if (field.dtype == dtype::kText && field.length == 31 && field.subType == kMetadataCharset)
                field.length = kOds13NameBytes;
        // Appended after Firebird 3's fields, so their ids follow the last of those.
        for (const FieldAppended& appended : kAppended13)
            if (appended.field.relation == relation && appended.minor <= layout.minor) fields.push_back(appended.field);
    }
    return fields;
}

}  // namespace

// Format of a stored system table for a given ODS, or nullptr. ODS 12 uses the shared Firebird 3
// formats; other majors work only for tables in kTablesOfEveryVersion. Each (major, minor,
// relation) is laid out once and cached. The returned pointer stays valid because std::map nodes
// never move on insertion and nothing here erases entries.
const RecordFormat* SystemFormat(std::uint16_t relation, const OdsLayout& layout) {
    // Goes through Formats, so the 8-byte cap applies and layout.systemFieldAlignment is not used.
    if (layout.major == 12) return SystemFormat(relation);
    // Tables missing from this list get nullptr at every major except 12, even when kRelations
    // knows them.
    if (std::find(std::begin(kTablesOfEveryVersion), std::end(kTablesOfEveryVersion), relation) ==
        std::end(kTablesOfEveryVersion))
        return nullptr;
    using Key = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>;
    // Serialises lookup and insertion into laidOut across threads.
    static std::mutex guard;
    static std::map<Key, RecordFormat> laidOut;
    // Held through LayOut too, so two first callers for the same key cannot both build and insert
    // a format.
    const std::lock_guard lock(guard);
    // Compared as a tuple: major, then minor, then relation.
    const Key key{layout.major, layout.minor, relation};
    auto found = laidOut.find(key);
    if (found == laidOut.end())
        found = laidOut.emplace(key, LayOut(FieldsIn(relation, layout), layout.systemFieldAlignment)).first;
    return &found->second;
}

// Firebird 3's format of a table, or nullptr for ids that kRelations lacks, such as 33 or 46.
const RecordFormat* SystemFormat(std::uint16_t relation) {
    const auto& formats = Formats();
    const auto found = formats.find(relation);
    return found == formats.end() ? nullptr : &found->second;
}

// Linear search of kRelations. An unknown id gives an empty view. The name is a string literal, so
// the view never dangles.
std::string_view SystemRelationName(std::uint16_t relation) {
    for (const SystemRelation& known : kRelations) {
        if (known.id == relation) return known.name;
    }
    return {};
}

// field is a position in Firebird 3's list whatever the ODS, so ids past its end, such as those of
// fields appended at ODS 13, give an empty view. An unknown relation gives an empty span and
// therefore always an empty view.
std::string_view SystemFieldName(std::uint16_t relation, std::uint16_t field) {
    const auto fields = FieldsOf(relation);
    return field < fields.size() ? std::string_view(fields[field].name) : std::string_view();
}

// Inverse of SystemFieldName: the position of the first row with this exact name in the table's
// Firebird 3 list, or -1 when the name or the table is unknown.
int SystemFieldId(std::uint16_t relation, std::string_view name) {
    const auto fields = FieldsOf(relation);
    for (std::size_t id = 0; id < fields.size(); ++id) {
        // The stored name is converted to std::string_view and compared byte for byte, so case
        // must match.
        if (fields[id].name == name) return static_cast<int>(id);
    }
    return -1;
}

}  // namespace ondisk
