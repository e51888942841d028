// Character sets of stored text. The ones the rescue meets most are decoded here by table; the
// rest go through iconv (part of the C library) by the name it knows them by.
#include "Charsets.h"

#include <iconv.h>

#include <array>
#include <cerrno>

namespace ondisk {
namespace {

// This is what each byte becomes when its character set does not define it, or when it does not
// start a well-formed UTF-8 sequence. Append writes it as three bytes.
constexpr char32_t kReplacement = 0xFFFD;

struct CharsetEntry {
    std::uint8_t id;
    const char* name;
    const char* iconvName;  // nullptr: decoded here, or not decodable
};

// Find looks entries up by a linear scan because the ids have gaps. An id absent from this table,
// or an entry with a null iconvName that TextToUtf8 does not handle itself, is decoded as ASCII
// with its high bytes replaced.
constexpr CharsetEntry kCharsets[] = {
    {0, "NONE", nullptr},
    {1, "OCTETS", nullptr},
    {2, "ASCII", nullptr},
    {3, "UNICODE_FSS", nullptr},
    {4, "UTF8", nullptr},
    {5, "SJIS_0208", "SHIFT_JIS"},
    {6, "EUCJ_0208", "EUC-JP"},
    {9, "DOS737", "CP737"},
    {10, "DOS437", "CP437"},
    {11, "DOS850", "CP850"},
    {12, "DOS865", "CP865"},
    {13, "DOS860", "CP860"},
    {14, "DOS863", "CP863"},
    {15, "DOS775", "CP775"},
    {16, "DOS858", "CP858"},
    {17, "DOS862", "CP862"},
    {18, "DOS864", "CP864"},
    {19, "NEXT", "NEXTSTEP"},
    {21, "ISO8859_1", nullptr},
    {22, "ISO8859_2", "ISO-8859-2"},
    {23, "ISO8859_3", "ISO-8859-3"},
    {34, "ISO8859_4", "ISO-8859-4"},
    {35, "ISO8859_5", "ISO-8859-5"},
    {36, "ISO8859_6", "ISO-8859-6"},
    {37, "ISO8859_7", "ISO-8859-7"},
    {38, "ISO8859_8", "ISO-8859-8"},
    {39, "ISO8859_9", "ISO-8859-9"},
    {40, "ISO8859_13", "ISO-8859-13"},
    {44, "KSC_5601", "EUC-KR"},
    {45, "DOS852", "CP852"},
    {46, "DOS857", "CP857"},
    {47, "DOS861", "CP861"},
    {48, "DOS866", "CP866"},
    {49, "DOS869", "CP869"},
    {50, "CYRL", "CP1251"},
    {51, "WIN1250", "CP1250"},
    {52, "WIN1251", "CP1251"},
    {53, "WIN1252", nullptr},
    {54, "WIN1253", "CP1253"},
    {55, "WIN1254", "CP1254"},
    {56, "BIG_5", "BIG5"},
    {57, "GB_2312", "EUC-CN"},
    {58, "WIN1255", "CP1255"},
    {59, "WIN1256", "CP1256"},
    {60, "WIN1257", "CP1257"},
    {63, "KOI8R", "KOI8-R"},
    {64, "KOI8U", "KOI8-U"},
    {65, "WIN1258", "CP1258"},
    {66, "TIS620", "TIS-620"},
    {67, "GBK", "GBK"},
    {68, "CP943C", "IBM943"},
    {69, "GB18030", "GB18030"},
};

const CharsetEntry* Find(std::uint8_t id) {
    for (const CharsetEntry& entry : kCharsets) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// WIN1252's 0x80-0x9F, where it departs from ISO8859_1; 0 where it defines no character
// (0x81, 0x8D, 0x8F, 0x90, 0x9D). From 0xA0 on both equal the code point.
constexpr std::array<char16_t, 32> kWin1252Middle = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Encodes one code point as one to four UTF-8 bytes, chosen by its range. For example, U+00E9 is
// below 0x800, so it becomes 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9.
void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 (overlong forms, surrogates and
// code points past U+10FFFF are not well formed).
std::size_t Utf8SequenceAt(Bytes text, std::size_t at) {
    const std::uint8_t lead = text[at];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t lowest = 0;
    char32_t c = 0;
    // Leads 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms. Leads
    // above 0xF4 could only start code points past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is not well formed. The caller must keep at
    // below text.size().
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = text[at + i];
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // The lowest check rejects overlong forms; for example, E0 80 80 assembles to 0, which is
    // below 0x800, so the sequence gives 0.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

std::string FromUtf8(Bytes text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        // One bad byte gives one U+FFFD and the scan resumes at the next byte. So C3 41 reads as
        // U+FFFD then 'A', and the 'A' is not lost.
        if (length == 0) {
            Append(out, kReplacement);
            ++at;
            continue;
        }
        out.append(reinterpret_cast<const char*>(text.data() + at), length);
        at += length;
    }
    return out;
}

std::string FromSingleByte(Bytes text, std::uint8_t charset) {
    std::string out;
    // The reserve is only a hint, since a replaced byte grows to three UTF-8 bytes.
    out.reserve(text.size() * 2);
    for (const std::uint8_t byte : text) {
        // Any byte not caught below is its own code point. That is exact for ISO8859_1, and for
        // WIN1252 outside 0x80-0x9F.
        char32_t c = byte;
        if (byte >= 0x80 && charset == charset::kAscii) c = kReplacement;
        if (byte >= 0x80 && byte < 0xA0 && charset == charset::kWin1252) {
            c = kWin1252Middle[byte - 0x80];
            // For example, 0x81 gives index 1, finds 0 there, and becomes U+FFFD.
            if (c == 0) c = kReplacement;
        }
        Append(out, c);
    }
    return out;
}

std::string ThroughIconv(Bytes text, const char* from) {
    const iconv_t converter = iconv_open("UTF-8", from);
    std::string out;
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // No converter for it here: what is plain ASCII still reads, the rest is marked.
        return FromSingleByte(text, charset::kAscii);
    }
    // iconv's POSIX signature takes char**; it advances the pointer but does not write through it.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t inLeft = text.size();
    std::array<char, 256> buffer{};
    // Converts through a 256-byte buffer and appends what each call produced before looking at the
    // call's result, so output from a call that stopped on an error is kept.
    while (inLeft > 0) {
        char* target = buffer.data();
        std::size_t targetLeft = buffer.size();
        const std::size_t done = iconv(converter, &in, &inLeft, &target, &targetLeft);
        out.append(buffer.data(), buffer.size() - targetLeft);
        // A result other than -1 means all remaining input was converted.
        if (done != static_cast<std::size_t>(-1)) break;
        // E2BIG means the buffer filled, so the loop runs again with the buffer emptied.
        if (errno == E2BIG) continue;
        // An invalid or cut-short sequence: mark it and go on past one byte.
        Append(out, kReplacement);
        ++in;
        --inLeft;
        // Resets the converter's shift state so that a stateful encoding restarts cleanly after
        // the skipped byte.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return out;
}

}  // namespace

std::string_view CharsetName(std::uint8_t charset) {
    const CharsetEntry* entry = Find(charset);
    // Returns an empty view, not a null pointer, for an id missing from kCharsets.
    return entry ? std::string_view(entry->name) : std::string_view();
}

std::string TextToUtf8(Bytes text, std::uint8_t charset) {
    // The sets decoded here are chosen by id before any table lookup, so their null iconvName
    // never reaches the fallback below.
    switch (charset) {
        case charset::kNone:
        case charset::kOctets: return std::string(reinterpret_cast<const char*>(text.data()), text.size());
        case charset::kUtf8:
        case charset::kUnicodeFss: return FromUtf8(text);
        case charset::kAscii:
        case charset::kIso8859_1:
        case charset::kWin1252: return FromSingleByte(text, charset);
        default: break;
    }
    const CharsetEntry* entry = Find(charset);
    // Unknown ids, and entries without an iconv name, keep ASCII and mark every byte from 0x80 up
    // with U+FFFD.
    if (!entry || !entry->iconvName) return FromSingleByte(text, charset::kAscii);
    return ThroughIconv(text, entry->iconvName);
}

}  // namespace ondisk
