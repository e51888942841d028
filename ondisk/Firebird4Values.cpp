// The bytes of Firebird 4's new types and their text. INT128 is ttmath's 128-bit integer (words
// in little-endian order on x86, so plain little-endian bytes); DECFLOAT is decNumber's decDouble
// and decQuad, kept in the machine's byte order; the zoned types are ISC_TIME_TZ and
// ISC_TIMESTAMP_TZ as laid out in a record.
#include "Firebird4Values.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace ondisk {
namespace {

// ---- INT128 ----

// The value as four 32-bit limbs, least significant first; nothing when the bytes are short.
using Limbs = std::array<std::uint32_t, 4>;

// Reads the first 16 bytes as four little-endian 32-bit words; any bytes past 16 are ignored.
std::optional<Limbs> LimbsOf(Bytes bytes) {
    if (bytes.size() < 16) return std::nullopt;
    Limbs limbs{};
    for (std::size_t i = 0; i < limbs.size(); ++i) limbs[i] = U32At(bytes, 4 * i).value_or(0);
    return limbs;
}

// The sign is the top bit of the most significant limb, as in two's complement.
bool Negative(const Limbs& limbs) { return (limbs[3] >> 31) != 0; }

// Two's complement negation: the magnitude of a negative value, also of the most negative one.
Limbs Negated(Limbs limbs) {
    // Each limb is complemented and 1 is added, with the carry moving upward. For example, -1 (all
    // bits set) becomes {1,0,0,0}. The most negative value, with only limb 3 = 0x80000000, comes
    // back unchanged, and read as unsigned that is its magnitude 2^127.
    std::uint64_t carry = 1;
    for (std::uint32_t& limb : limbs) {
        const std::uint64_t sum = static_cast<std::uint64_t>(static_cast<std::uint32_t>(~limb)) + carry;
        limb = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
    return limbs;
}

bool IsZero(const Limbs& limbs) {
    return std::all_of(limbs.begin(), limbs.end(), [](std::uint32_t limb) { return limb == 0; });
}

// Divides in place by 10 and gives the remainder.
unsigned DivideBy10(Limbs& limbs) {
    // Long division from the most significant limb down. Each step divides remainder*2^32 + limb,
    // which stays below 10*2^32 and so fits 64 bits, and carries the new remainder to the next
    // limb. For example, a single limb 123 leaves 12 with remainder 3.
    std::uint64_t remainder = 0;
    for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        const std::uint64_t part = (remainder << 32) | *limb;
        *limb = static_cast<std::uint32_t>(part / 10);
        remainder = part % 10;
    }
    return static_cast<unsigned>(remainder);
}

std::string UnsignedDigits(Limbs magnitude) {
    std::string digits;
    // The do-while makes zero still yield one digit, "0". Digits come out least significant first
    // and are reversed afterwards.
    do {
        digits += static_cast<char>('0' + DivideBy10(magnitude));
    } while (!IsZero(magnitude));
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// The scale applied to the digits the way the server writes a scaled INT128.
std::string Scaled(std::string digits, int scale) {
    if (scale == 0) return digits;
    // Scales outside -38..4 are written with an exponent: digits 12345 at scale 5 give 12345E5,
    // and at scale -39 give 12345E-39.
    if (scale < -38 || scale > 4) return digits + "E" + std::to_string(scale);
    // A positive scale appends zeros: 12345 at scale 3 gives 12345000.
    if (scale > 0) return digits + std::string(static_cast<std::size_t>(scale), '0');
    const auto places = static_cast<std::size_t>(-scale);
    // Leading zeros are added when the point falls left of every digit. For example, 5 at scale -2
    // becomes 05 and then 0.05, while 12345 at scale -2 gives 123.45.
    if (places > digits.size()) digits.insert(0, places - digits.size(), '0');
    if (places == digits.size()) return "0." + digits;
    digits.insert(digits.size() - places, ".");
    return digits;
}

// ---- DECFLOAT ----

// The fields of an IEEE 754-2008 decimal interchange format.
struct DecimalFormat {
    std::size_t bytes;
    unsigned exponentContinuationBits;
    int bias;
};
// Parameters for decimal64 and decimal128: total bytes, exponent continuation bits, and exponent
// bias.
constexpr DecimalFormat kDecimal64{8, 8, 398};
constexpr DecimalFormat kDecimal128{16, 12, 6176};

// Bits of the value counted from its most significant, whatever the byte order it is stored in.
class BitReader {
public:
    // The bytes are in little-endian order, so the most significant byte is the last. Bit at_
    // therefore comes from byte size-1-at_/8, at bit position 7-at_%8.
    explicit BitReader(Bytes littleEndian) : bytes_(littleEndian) {}
    // Takes count bits, at most 32, as a big-endian number and advances past them. It does not
    // check Left(), so callers must take no more bits than remain.
    std::uint32_t Take(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++at_) {
            const std::uint8_t byte = bytes_[bytes_.size() - 1 - at_ / 8];
            value = (value << 1) | ((byte >> (7 - at_ % 8)) & 1u);
        }
        return value;
    }
    // The number of bits not yet taken; CoefficientDigits reads declets while at least 10 remain.
    std::size_t Left() const { return bytes_.size() * 8 - at_; }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

// A declet of densely packed decimal as its three digits (every one of the 1024 patterns decodes,
// the non-canonical ones as the standard's decoding reads them).
std::array<unsigned, 3> Declet(std::uint32_t bits) {
    // The 10 bits of a declet are named p q r s t u v w x y, from bit 9 down to bit 0.
    const auto bit = [bits](unsigned n) { return (bits >> n) & 1u; };
    const unsigned pqr = (bits >> 7) & 7u, stu = (bits >> 4) & 7u, wxy = bits & 7u;
    const unsigned r = bit(7), u = bit(4), y = bit(0);
    const unsigned pq = (bits >> 8) & 3u, st = (bits >> 5) & 3u;
    // When v (bit 3) is clear, there are three small digits 0-7 of three bits each. For example,
    // 163 = (1<<7)|(2<<4)|3 gives {1,2,3}.
    if (bit(3) == 0) return {pqr, stu, wxy};
    // When v is set, wx says which digits are 8 or 9; such a digit keeps only its low bit (r, u or
    // y), and the others take pq or st as their top two bits. When wx is 3, st chooses among the
    // remaining patterns. For example, 110 (v set, wx 3, st 3, r, u and y clear) gives {8,8,8}.
    switch ((bits >> 1) & 3u) {  // wx
        case 0: return {pqr, stu, 8 + y};
        case 1: return {pqr, 8 + u, (st << 1) | y};
        case 2: return {8 + r, stu, (pq << 1) | y};
        default:
            switch (st) {
                case 0: return {8 + r, 8 + u, (pq << 1) | y};
                case 1: return {8 + r, (pq << 1) | u, 8 + y};
                case 2: return {pqr, 8 + u, 8 + y};
                default: return {8 + r, 8 + u, 8 + y};
            }
    }
}

// The coefficient's digits without leading zeros (empty for zero): `msd`, then the declets.
std::string CoefficientDigits(unsigned msd, BitReader& bits) {
    std::string digits;
    // A zero msd is dropped, and zero digits are skipped until the first non-zero one. So leading
    // zeros never appear, and a zero coefficient gives an empty string.
    if (msd != 0) digits += static_cast<char>('0' + msd);
    // Consumes all remaining bits 10 at a time: 50 bits (5 declets) after decimal64's leading
    // fields, and 110 bits (11 declets) after decimal128's.
    while (bits.Left() >= 10) {
        for (const unsigned digit : Declet(bits.Take(10))) {
            if (digits.empty() && digit == 0) continue;
            digits += static_cast<char>('0' + digit);
        }
    }
    return digits;
}

// decNumber's to-scientific-string layout of a finite value's digits and exponent.
std::string Scientific(const std::string& digits, int exponent) {
    int before = static_cast<int>(digits.size()) + exponent;  // digits before the point
    int shown = 0;                                            // the E part, when there is one
    // The plain form is kept when the exponent is at most 0 and before is at least -5; otherwise
    // one digit goes before the point and the rest of the adjusted exponent becomes the E part.
    // For example, 123 with exponent -2 gives 1.23, 5 with -6 gives 0.000005, 1 with -7 gives
    // 1E-7, 12 with 2 gives 1.2E+3, and 12 with 0 gives 12.
    if (exponent > 0 || before < -5) {
        shown = before - 1;
        before = 1;
    }
    // before is only at most 0 in the plain form; it counts the zeros written between the point
    // and the digits.
    if (before <= 0) return "0." + std::string(static_cast<std::size_t>(-before), '0') + digits;
    std::string text = digits;
    // No point is written when the digits only fill the part before it, as in 1E+1.
    if (static_cast<std::size_t>(before) < text.size()) text.insert(static_cast<std::size_t>(before), ".");
    if (shown != 0) text += (shown > 0 ? "E+" : "E-") + std::to_string(shown > 0 ? shown : -shown);
    return text;
}

std::string DecimalText(Bytes stored, const DecimalFormat& format) {
    // The value is copied into a fixed 16-byte buffer so that both widths read through the same
    // BitReader span of format.bytes bytes.
    std::array<std::uint8_t, 16> value{};
    if (stored.size() >= format.bytes) std::copy_n(stored.begin(), format.bytes, value.begin());
    BitReader bits(Bytes(value.data(), format.bytes));
    const bool negative = bits.Take(1) != 0;
    const std::uint32_t combination = bits.Take(5);
    const std::string sign = negative ? "-" : "";
    // Infinity and NaN are told apart by the combination field alone. For NaN, the next bit marks
    // signalling and the rest of the exponent continuation is skipped, so the remaining
    // coefficient bits give the payload digits.
    if (combination == 0b11110) return sign + "Infinity";
    if (combination == 0b11111) {
        const bool signalling = bits.Take(1) != 0;
        bits.Take(format.exponentContinuationBits - 1);
        const std::string payload = CoefficientDigits(0, bits);
        return sign + (signalling ? "sNaN" : "NaN") + payload;
    }
    // A combination of 11xxx means the leading digit is 8 or 9, with its low bit in bit 0 and the
    // exponent's top two bits in bits 1-2. Otherwise the leading digit is the low three bits and
    // the exponent's top bits are the high two.
    const bool largeDigit = (combination >> 3) == 0b11;
    const unsigned msd = largeDigit ? 8 + (combination & 1u) : combination & 7u;
    const unsigned exponentTop = largeDigit ? (combination >> 1) & 3u : combination >> 3;
    const std::uint32_t continuation = bits.Take(format.exponentContinuationBits);
    // The biased exponent minus the bias. For example, decimal64 with top bits 1 and continuation
    // 142 gives 256+142-398 = 0.
    const int exponent =
        static_cast<int>((exponentTop << format.exponentContinuationBits) | continuation) - format.bias;
    std::string digits = CoefficientDigits(msd, bits);
    // An all-zero coefficient prints as 0, and Scientific still applies its exponent.
    if (digits.empty()) digits = "0";
    return sign + Scientific(digits, exponent);
}

// ---- Time zones ----

// Region names by id, from 65535 down: BUILTIN_TIME_ZONE_LIST of Firebird's
// src/common/TimeZones.h at tag v4.0.7 (the list of v4.0.0, which ends with Asia/Qostanay at
// 64902, and the four regions later 4.0 releases appended; ids never move).
constexpr std::string_view kRegions[] = {
    "GMT",
    "ACT",
    "AET",
    "AGT",
    "ART",
    "AST",
    "Africa/Abidjan",
    "Africa/Accra",
    "Africa/Addis_Ababa",
    "Africa/Algiers",
    "Africa/Asmara",
    "Africa/Asmera",
    "Africa/Bamako",
    "Africa/Bangui",
    "Africa/Banjul",
    "Africa/Bissau",
    "Africa/Blantyre",
    "Africa/Brazzaville",
    "Africa/Bujumbura",
    "Africa/Cairo",
    "Africa/Casablanca",
    "Africa/Ceuta",
    "Africa/Conakry",
    "Africa/Dakar",
    "Africa/Dar_es_Salaam",
    "Africa/Djibouti",
    "Africa/Douala",
    "Africa/El_Aaiun",
    "Africa/Freetown",
    "Africa/Gaborone",
    "Africa/Harare",
    "Africa/Johannesburg",
    "Africa/Juba",
    "Africa/Kampala",
    "Africa/Khartoum",
    "Africa/Kigali",
    "Africa/Kinshasa",
    "Africa/Lagos",
    "Africa/Libreville",
    "Africa/Lome",
    "Africa/Luanda",
    "Africa/Lubumbashi",
    "Africa/Lusaka",
    "Africa/Malabo",
    "Africa/Maputo",
    "Africa/Maseru",
    "Africa/Mbabane",
    "Africa/Mogadishu",
    "Africa/Monrovia",
    "Africa/Nairobi",
    "Africa/Ndjamena",
    "Africa/Niamey",
    "Africa/Nouakchott",
    "Africa/Ouagadougou",
    "Africa/Porto-Novo",
    "Africa/Sao_Tome",
    "Africa/Timbuktu",
    "Africa/Tripoli",
    "Africa/Tunis",
    "Africa/Windhoek",
    "America/Adak",
    "America/Anchorage",
    "America/Anguilla",
    "America/Antigua",
    "America/Araguaina",
    "America/Argentina/Buenos_Aires",
    "America/Argentina/Catamarca",
    "America/Argentina/ComodRivadavia",
    "America/Argentina/Cordoba",
    "America/Argentina/Jujuy",
    "America/Argentina/La_Rioja",
    "America/Argentina/Mendoza",
    "America/Argentina/Rio_Gallegos",
    "America/Argentina/Salta",
    "America/Argentina/San_Juan",
    "America/Argentina/San_Luis",
    "America/Argentina/Tucuman",
    "America/Argentina/Ushuaia",
    "America/Aruba",
    "America/Asuncion",
    "America/Atikokan",
    "America/Atka",
    "America/Bahia",
    "America/Bahia_Banderas",
    "America/Barbados",
    "America/Belem",
    "America/Belize",
    "America/Blanc-Sablon",
    "America/Boa_Vista",
    "America/Bogota",
    "America/Boise",
    "America/Buenos_Aires",
    "America/Cambridge_Bay",
    "America/Campo_Grande",
    "America/Cancun",
    "America/Caracas",
    "America/Catamarca",
    "America/Cayenne",
    "America/Cayman",
    "America/Chicago",
    "America/Chihuahua",
    "America/Coral_Harbour",
    "America/Cordoba",
    "America/Costa_Rica",
    "America/Creston",
    "America/Cuiaba",
    "America/Curacao",
    "America/Danmarkshavn",
    "America/Dawson",
    "America/Dawson_Creek",
    "America/Denver",
    "America/Detroit",
    "America/Dominica",
    "America/Edmonton",
    "America/Eirunepe",
    "America/El_Salvador",
    "America/Ensenada",
    "America/Fort_Nelson",
    "America/Fort_Wayne",
    "America/Fortaleza",
    "America/Glace_Bay",
    "America/Godthab",
    "America/Goose_Bay",
    "America/Grand_Turk",
    "America/Grenada",
    "America/Guadeloupe",
    "America/Guatemala",
    "America/Guayaquil",
    "America/Guyana",
    "America/Halifax",
    "America/Havana",
    "America/Hermosillo",
    "America/Indiana/Indianapolis",
    "America/Indiana/Knox",
    "America/Indiana/Marengo",
    "America/Indiana/Petersburg",
    "America/Indiana/Tell_City",
    "America/Indiana/Vevay",
    "America/Indiana/Vincennes",
    "America/Indiana/Winamac",
    "America/Indianapolis",
    "America/Inuvik",
    "America/Iqaluit",
    "America/Jamaica",
    "America/Jujuy",
    "America/Juneau",
    "America/Kentucky/Louisville",
    "America/Kentucky/Monticello",
    "America/Knox_IN",
    "America/Kralendijk",
    "America/La_Paz",
    "America/Lima",
    "America/Los_Angeles",
    "America/Louisville",
    "America/Lower_Princes",
    "America/Maceio",
    "America/Managua",
    "America/Manaus",
    "America/Marigot",
    "America/Martinique",
    "America/Matamoros",
    "America/Mazatlan",
    "America/Mendoza",
    "America/Menominee",
    "America/Merida",
    "America/Metlakatla",
    "America/Mexico_City",
    "America/Miquelon",
    "America/Moncton",
    "America/Monterrey",
    "America/Montevideo",
    "America/Montreal",
    "America/Montserrat",
    "America/Nassau",
    "America/New_York",
    "America/Nipigon",
    "America/Nome",
    "America/Noronha",
    "America/North_Dakota/Beulah",
    "America/North_Dakota/Center",
    "America/North_Dakota/New_Salem",
    "America/Ojinaga",
    "America/Panama",
    "America/Pangnirtung",
    "America/Paramaribo",
    "America/Phoenix",
    "America/Port-au-Prince",
    "America/Port_of_Spain",
    "America/Porto_Acre",
    "America/Porto_Velho",
    "America/Puerto_Rico",
    "America/Punta_Arenas",
    "America/Rainy_River",
    "America/Rankin_Inlet",
    "America/Recife",
    "America/Regina",
    "America/Resolute",
    "America/Rio_Branco",
    "America/Rosario",
    "America/Santa_Isabel",
    "America/Santarem",
    "America/Santiago",
    "America/Santo_Domingo",
    "America/Sao_Paulo",
    "America/Scoresbysund",
    "America/Shiprock",
    "America/Sitka",
    "America/St_Barthelemy",
    "America/St_Johns",
    "America/St_Kitts",
    "America/St_Lucia",
    "America/St_Thomas",
    "America/St_Vincent",
    "America/Swift_Current",
    "America/Tegucigalpa",
    "America/Thule",
    "America/Thunder_Bay",
    "America/Tijuana",
    "America/Toronto",
    "America/Tortola",
    "America/Vancouver",
    "America/Virgin",
    "America/Whitehorse",
    "America/Winnipeg",
    "America/Yakutat",
    "America/Yellowknife",
    "Antarctica/Casey",
    "Antarctica/Davis",
    "Antarctica/DumontDUrville",
    "Antarctica/Macquarie",
    "Antarctica/Mawson",
    "Antarctica/McMurdo",
    "Antarctica/Palmer",
    "Antarctica/Rothera",
    "Antarctica/South_Pole",
    "Antarctica/Syowa",
    "Antarctica/Troll",
    "Antarctica/Vostok",
    "Arctic/Longyearbyen",
    "Asia/Aden",
    "Asia/Almaty",
    "Asia/Amman",
    "Asia/Anadyr",
    "Asia/Aqtau",
    "Asia/Aqtobe",
    "Asia/Ashgabat",
    "Asia/Ashkhabad",
    "Asia/Atyrau",
    "Asia/Baghdad",
    "Asia/Bahrain",
    "Asia/Baku",
    "Asia/Bangkok",
    "Asia/Barnaul",
    "Asia/Beirut",
    "Asia/Bishkek",
    "Asia/Brunei",
    "Asia/Calcutta",
    "Asia/Chita",
    "Asia/Choibalsan",
    "Asia/Chongqing",
    "Asia/Chungking",
    "Asia/Colombo",
    "Asia/Dacca",
    "Asia/Damascus",
    "Asia/Dhaka",
    "Asia/Dili",
    "Asia/Dubai",
    "Asia/Dushanbe",
    "Asia/Famagusta",
    "Asia/Gaza",
    "Asia/Harbin",
    "Asia/Hebron",
    "Asia/Ho_Chi_Minh",
    "Asia/Hong_Kong",
    "Asia/Hovd",
    "Asia/Irkutsk",
    "Asia/Istanbul",
    "Asia/Jakarta",
    "Asia/Jayapura",
    "Asia/Jerusalem",
    "Asia/Kabul",
    "Asia/Kamchatka",
    "Asia/Karachi",
    "Asia/Kashgar",
    "Asia/Kathmandu",
    "Asia/Katmandu",
    "Asia/Khandyga",
    "Asia/Kolkata",
    "Asia/Krasnoyarsk",
    "Asia/Kuala_Lumpur",
    "Asia/Kuching",
    "Asia/Kuwait",
    "Asia/Macao",
    "Asia/Macau",
    "Asia/Magadan",
    "Asia/Makassar",
    "Asia/Manila",
    "Asia/Muscat",
    "Asia/Nicosia",
    "Asia/Novokuznetsk",
    "Asia/Novosibirsk",
    "Asia/Omsk",
    "Asia/Oral",
    "Asia/Phnom_Penh",
    "Asia/Pontianak",
    "Asia/Pyongyang",
    "Asia/Qatar",
    "Asia/Qyzylorda",
    "Asia/Rangoon",
    "Asia/Riyadh",
    "Asia/Saigon",
    "Asia/Sakhalin",
    "Asia/Samarkand",
    "Asia/Seoul",
    "Asia/Shanghai",
    "Asia/Singapore",
    "Asia/Srednekolymsk",
    "Asia/Taipei",
    "Asia/Tashkent",
    "Asia/Tbilisi",
    "Asia/Tehran",
    "Asia/Tel_Aviv",
    "Asia/Thimbu",
    "Asia/Thimphu",
    "Asia/Tokyo",
    "Asia/Tomsk",
    "Asia/Ujung_Pandang",
    "Asia/Ulaanbaatar",
    "Asia/Ulan_Bator",
    "Asia/Urumqi",
    "Asia/Ust-Nera",
    "Asia/Vientiane",
    "Asia/Vladivostok",
    "Asia/Yakutsk",
    "Asia/Yangon",
    "Asia/Yekaterinburg",
    "Asia/Yerevan",
    "Atlantic/Azores",
    "Atlantic/Bermuda",
    "Atlantic/Canary",
    "Atlantic/Cape_Verde",
    "Atlantic/Faeroe",
    "Atlantic/Faroe",
    "Atlantic/Jan_Mayen",
    "Atlantic/Madeira",
    "Atlantic/Reykjavik",
    "Atlantic/South_Georgia",
    "Atlantic/St_Helena",
    "Atlantic/Stanley",
    "Australia/ACT",
    "Australia/Adelaide",
    "Australia/Brisbane",
    "Australia/Broken_Hill",
    "Australia/Canberra",
    "Australia/Currie",
    "Australia/Darwin",
    "Australia/Eucla",
    "Australia/Hobart",
    "Australia/LHI",
    "Australia/Lindeman",
    "Australia/Lord_Howe",
    "Australia/Melbourne",
    "Australia/NSW",
    "Australia/North",
    "Australia/Perth",
    "Australia/Queensland",
    "Australia/South",
    "Australia/Sydney",
    "Australia/Tasmania",
    "Australia/Victoria",
    "Australia/West",
    "Australia/Yancowinna",
    "BET",
    "BST",
    "Brazil/Acre",
    "Brazil/DeNoronha",
    "Brazil/East",
    "Brazil/West",
    "CAT",
    "CET",
    "CNT",
    "CST",
    "CST6CDT",
    "CTT",
    "Canada/Atlantic",
    "Canada/Central",
    "Canada/East-Saskatchewan",
    "Canada/Eastern",
    "Canada/Mountain",
    "Canada/Newfoundland",
    "Canada/Pacific",
    "Canada/Saskatchewan",
    "Canada/Yukon",
    "Chile/Continental",
    "Chile/EasterIsland",
    "Cuba",
    "EAT",
    "ECT",
    "EET",
    "EST",
    "EST5EDT",
    "Egypt",
    "Eire",
    "Etc/GMT",
    "Etc/GMT+0",
    "Etc/GMT+1",
    "Etc/GMT+10",
    "Etc/GMT+11",
    "Etc/GMT+12",
    "Etc/GMT+2",
    "Etc/GMT+3",
    "Etc/GMT+4",
    "Etc/GMT+5",
    "Etc/GMT+6",
    "Etc/GMT+7",
    "Etc/GMT+8",
    "Etc/GMT+9",
    "Etc/GMT-0",
    "Etc/GMT-1",
    "Etc/GMT-10",
    "Etc/GMT-11",
    "Etc/GMT-12",
    "Etc/GMT-13",
    "Etc/GMT-14",
    "Etc/GMT-2",
    "Etc/GMT-3",
    "Etc/GMT-4",
    "Etc/GMT-5",
    "Etc/GMT-6",
    "Etc/GMT-7",
    "Etc/GMT-8",
    "Etc/GMT-9",
    "Etc/GMT0",
    "Etc/Greenwich",
    "Etc/UCT",
    "Etc/UTC",
    "Etc/Universal",
    "Etc/Zulu",
    "Europe/Amsterdam",
    "Europe/Andorra",
    "Europe/Astrakhan",
    "Europe/Athens",
    "Europe/Belfast",
    "Europe/Belgrade",
    "Europe/Berlin",
    "Europe/Bratislava",
    "Europe/Brussels",
    "Europe/Bucharest",
    "Europe/Budapest",
    "Europe/Busingen",
    "Europe/Chisinau",
    "Europe/Copenhagen",
    "Europe/Dublin",
    "Europe/Gibraltar",
    "Europe/Guernsey",
    "Europe/Helsinki",
    "Europe/Isle_of_Man",
    "Europe/Istanbul",
    "Europe/Jersey",
    "Europe/Kaliningrad",
    "Europe/Kiev",
    "Europe/Kirov",
    "Europe/Lisbon",
    "Europe/Ljubljana",
    "Europe/London",
    "Europe/Luxembourg",
    "Europe/Madrid",
    "Europe/Malta",
    "Europe/Mariehamn",
    "Europe/Minsk",
    "Europe/Monaco",
    "Europe/Moscow",
    "Europe/Nicosia",
    "Europe/Oslo",
    "Europe/Paris",
    "Europe/Podgorica",
    "Europe/Prague",
    "Europe/Riga",
    "Europe/Rome",
    "Europe/Samara",
    "Europe/San_Marino",
    "Europe/Sarajevo",
    "Europe/Saratov",
    "Europe/Simferopol",
    "Europe/Skopje",
    "Europe/Sofia",
    "Europe/Stockholm",
    "Europe/Tallinn",
    "Europe/Tirane",
    "Europe/Tiraspol",
    "Europe/Ulyanovsk",
    "Europe/Uzhgorod",
    "Europe/Vaduz",
    "Europe/Vatican",
    "Europe/Vienna",
    "Europe/Vilnius",
    "Europe/Volgograd",
    "Europe/Warsaw",
    "Europe/Zagreb",
    "Europe/Zaporozhye",
    "Europe/Zurich",
    "Factory",
    "GB",
    "GB-Eire",
    "GMT+0",
    "GMT-0",
    "GMT0",
    "Greenwich",
    "HST",
    "Hongkong",
    "IET",
    "IST",
    "Iceland",
    "Indian/Antananarivo",
    "Indian/Chagos",
    "Indian/Christmas",
    "Indian/Cocos",
    "Indian/Comoro",
    "Indian/Kerguelen",
    "Indian/Mahe",
    "Indian/Maldives",
    "Indian/Mauritius",
    "Indian/Mayotte",
    "Indian/Reunion",
    "Iran",
    "Israel",
    "JST",
    "Jamaica",
    "Japan",
    "Kwajalein",
    "Libya",
    "MET",
    "MIT",
    "MST",
    "MST7MDT",
    "Mexico/BajaNorte",
    "Mexico/BajaSur",
    "Mexico/General",
    "NET",
    "NST",
    "NZ",
    "NZ-CHAT",
    "Navajo",
    "PLT",
    "PNT",
    "PRC",
    "PRT",
    "PST",
    "PST8PDT",
    "Pacific/Apia",
    "Pacific/Auckland",
    "Pacific/Bougainville",
    "Pacific/Chatham",
    "Pacific/Chuuk",
    "Pacific/Easter",
    "Pacific/Efate",
    "Pacific/Enderbury",
    "Pacific/Fakaofo",
    "Pacific/Fiji",
    "Pacific/Funafuti",
    "Pacific/Galapagos",
    "Pacific/Gambier",
    "Pacific/Guadalcanal",
    "Pacific/Guam",
    "Pacific/Honolulu",
    "Pacific/Johnston",
    "Pacific/Kiritimati",
    "Pacific/Kosrae",
    "Pacific/Kwajalein",
    "Pacific/Majuro",
    "Pacific/Marquesas",
    "Pacific/Midway",
    "Pacific/Nauru",
    "Pacific/Niue",
    "Pacific/Norfolk",
    "Pacific/Noumea",
    "Pacific/Pago_Pago",
    "Pacific/Palau",
    "Pacific/Pitcairn",
    "Pacific/Pohnpei",
    "Pacific/Ponape",
    "Pacific/Port_Moresby",
    "Pacific/Rarotonga",
    "Pacific/Saipan",
    "Pacific/Samoa",
    "Pacific/Tahiti",
    "Pacific/Tarawa",
    "Pacific/Tongatapu",
    "Pacific/Truk",
    "Pacific/Wake",
    "Pacific/Wallis",
    "Pacific/Yap",
    "Poland",
    "Portugal",
    "ROC",
    "ROK",
    "SST",
    "Singapore",
    "SystemV/AST4",
    "SystemV/AST4ADT",
    "SystemV/CST6",
    "SystemV/CST6CDT",
    "SystemV/EST5",
    "SystemV/EST5EDT",
    "SystemV/HST10",
    "SystemV/MST7",
    "SystemV/MST7MDT",
    "SystemV/PST8",
    "SystemV/PST8PDT",
    "SystemV/YST9",
    "SystemV/YST9YDT",
    "Turkey",
    "UCT",
    "US/Alaska",
    "US/Aleutian",
    "US/Arizona",
    "US/Central",
    "US/East-Indiana",
    "US/Eastern",
    "US/Hawaii",
    "US/Indiana-Starke",
    "US/Michigan",
    "US/Mountain",
    "US/Pacific",
    "US/Pacific-New",
    "US/Samoa",
    "UTC",
    "Universal",
    "VST",
    "W-SU",
    "WET",
    "Zulu",
    "America/Nuuk",
    "Asia/Qostanay",
    "Pacific/Kanton",
    "Europe/Kyiv",
    "America/Ciudad_Juarez",
    "America/Coyhaique",
};

// Zones 0 to 2878 are offsets of zone - 1439 minutes: 0 is -23:59, 1439 is +00:00 and 2878 is
// +23:59.
constexpr unsigned kOffsetZoneBase = 24 * 60 - 1;  // the id of the offset +00:00
constexpr int kLargestOffset = 14 * 60;            // the server makes no offset beyond ±14:00

// Writes the sign, then hours and minutes as two digits each; for example, -839 gives -13:59.
std::string OffsetName(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                  std::abs(minutes) % 60);
    return text;
}

// TIME counts ten-thousandths of a second, so a day holds 86400 * 10000 = 864000000 units.
constexpr std::uint32_t kTimeUnitsPerDay = 24u * 60 * 60 * 10000;

// The fault of a moment read whole, or none.
ZonedFault FaultOf(const ZonedMoment& moment) {
    // The checks run in this order, so a moment with both faults reports TimePastDay.
    if (moment.utcTime >= kTimeUnitsPerDay) return ZonedFault::TimePastDay;
    if (!TimeZoneName(moment.zone)) return ZonedFault::UnknownZone;
    return ZonedFault::None;
}

}  // namespace

std::string Int128Text(Bytes bytes, int scale) {
    const Limbs limbs = LimbsOf(bytes).value_or(Limbs{});
    // The sign is put outside Scaled, so its zero padding works on the magnitude: -5 at scale -2
    // gives -0.05.
    if (Negative(limbs)) return "-" + Scaled(UnsignedDigits(Negated(limbs)), scale);
    return Scaled(UnsignedDigits(limbs), scale);
}

std::optional<std::int64_t> Int128AsInt64(Bytes bytes) {
    const auto limbs = LimbsOf(bytes);
    if (!limbs) return std::nullopt;
    // The value fits in 64 bits only when limbs 2 and 3 repeat the sign of limb 1's top bit. For
    // example, -1 (all ones) passes and gives -1, while 2^63 (limb 1 = 0x80000000, limbs 2 and 3
    // zero) fails.
    const std::uint32_t extension = ((*limbs)[1] >> 31) != 0 ? 0xFFFFFFFFu : 0;
    if ((*limbs)[2] != extension || (*limbs)[3] != extension) return std::nullopt;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>((*limbs)[1]) << 32) | (*limbs)[0]);
}

// Both widths share DecimalText and differ only in the format's size, continuation bits and bias.
std::string DecFloat16Text(Bytes bytes) { return DecimalText(bytes, kDecimal64); }
std::string DecFloat34Text(Bytes bytes) { return DecimalText(bytes, kDecimal128); }

std::optional<std::string> TimeZoneName(std::uint16_t zone) {
    // Ids up to 2878 are offsets, accepted only within ±14:00, that is 1439 ± 840. For example,
    // zone 1499 gives +01:00, while zone 598 (-841 minutes) gives none.
    if (zone <= 2 * kOffsetZoneBase) {
        const int minutes = static_cast<int>(zone) - static_cast<int>(kOffsetZoneBase);
        if (std::abs(minutes) > kLargestOffset) return std::nullopt;
        return OffsetName(minutes);
    }
    // Region ids count down from 65535: 65535 reads kRegions[0] and 65534 reads kRegions[1]. Ids
    // between the offsets and the last region have no name.
    const std::size_t index = 0xFFFFu - zone;
    if (index >= std::size(kRegions)) return std::nullopt;
    return std::string(kRegions[index]);
}

ZonedMoment TimeTzFrom(Bytes bytes) {
    ZonedMoment moment;
    // The time is a 32-bit UTC time at offset 0 and a 16-bit zone id at offset 4. If either is cut
    // off, the moment keeps its defaults and gets only the TooShort fault.
    const auto time = U32At(bytes, 0);
    const auto zone = U16At(bytes, 4);
    if (!time || !zone) {
        moment.fault = ZonedFault::TooShort;
        return moment;
    }
    moment.utcTime = *time;
    moment.zone = *zone;
    moment.fault = FaultOf(moment);
    return moment;
}

ZonedMoment TimestampTzFrom(Bytes bytes) {
    ZonedMoment moment;
    // The timestamp is a 32-bit UTC date read as signed at offset 0, the time at 4 and the zone at
    // 8. FaultOf then checks the time and the zone but not the date.
    const auto date = U32At(bytes, 0);
    const auto time = U32At(bytes, 4);
    const auto zone = U16At(bytes, 8);
    if (!date || !time || !zone) {
        moment.fault = ZonedFault::TooShort;
        return moment;
    }
    moment.utcDate = static_cast<std::int32_t>(*date);
    moment.utcTime = *time;
    moment.zone = *zone;
    moment.fault = FaultOf(moment);
    return moment;
}

}  // namespace ondisk
