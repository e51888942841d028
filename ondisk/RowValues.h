#pragma once
// A row's values in its relation's newest format, whatever format it was written in, and a
// value as text the way the server's command-line tool shows it (for reports and comparisons).

#include <string>
#include <vector>

#include "Bytes.h"
#include "Format.h"
#include "Row.h"

namespace ondisk {

// One value per field id of the newest format (`own` when the relation has none), from `data`,
// a record unpacked in the layout of `own`: the NULL bit, the bytes as stored (text padded,
// varying as its u16 length and that many bytes, blobs as their 8-byte id). A field `own` lacks
// takes the default of the first later format that has one, else NULL. A field whose type grew
// (smallint to integer to bigint, char(n) to char(m), varchar(n) to varchar(m), equal scale and
// character set) is widened to the newest layout; any other change keeps the row's own bytes and
// says so in FieldValue::ownDescriptor. Faults of the stored bytes are marked on the value, never
// thrown. Dropped fields (no type in the newest format) and computed ones (no place) are NULL.
std::vector<FieldValue> ValuesInNewestFormat(Bytes data, const RecordFormat& own, const RelationFormats& formats);

// The NULL bits past the last field neither all set nor all clear, or non-zero bytes between the
// NULL bits and the first field. Measured: the server leaves the bits past the last field all set
// in a row as inserted (it sets every NULL bit before it fills a record) and all clear in a row it
// rewrote from an older format; the bytes before the first field are always zero.
bool NullPaddingDirty(Bytes data, const RecordFormat& format);

// "<null>"; integers (INT128 too) with their scale as decimals; float as %.8g, double as %#.16g;
// DECFLOAT as Firebird 4 writes it; dates YYYY-MM-DD, times HH:MM:SS.FFFF, timestamps both; TRUE
// or FALSE; text in UTF-8 from its character set (OCTETS as hex digits); blob and array ids as
// relation:number. Times and timestamps with a time zone are the moment in UTC, then the zone's
// name or offset ("2021-10-31 00:30:00.0000 Europe/Lisbon", "11:00:00.0000 -03:00"), unlike the
// server, which shows the zone's local time: that takes the zone's rules, which the file lacks. A
// zone id no server gives reads "<unknown zone N>".
std::string ValueText(const FieldValue& value);

}  // namespace ondisk
