/*
 * Maps each record loss reason to two fixed strings: a Portuguese phrase for the operator's
 * reports and a snake_case code for JSON. Both switches cover the same ten reasons, so a reason
 * added to the enumeration needs a case in each.
 */
#include "RecordLossText.h"

namespace ondisk {

// The views point at string literals, so they stay valid for the whole program and need no copy.
std::string_view RecordLossText(RecordLoss loss) {
    switch (loss) {
        case RecordLoss::HeaderTruncated: return "cabeçalho do registro truncado";
        case RecordLoss::BadCompression: return "compressão inválida";
        case RecordLoss::WrongLength: return "tamanho diferente do formato";
        case RecordLoss::UnknownFormat: return "formato desconhecido";
        case RecordLoss::BrokenFragmentChain: return "cadeia de fragmentos quebrada";
        case RecordLoss::BrokenBackVersion: return "versão anterior ilegível";
        case RecordLoss::BadNullPadding: return "indicadores de nulo além do último campo";
        case RecordLoss::LineOutsidePage: return "linha fora da página";
        case RecordLoss::PageUnreadable: return "página ilegível";
        case RecordLoss::LineGarbled: return "entrada de linha danificada";
    }
    // A value outside the listed reasons, such as one cast from a number, gets an empty view
    // rather than a phrase.
    return {};
}

// Each code is the enumerator's name in lowercase snake case, and it stays the same whatever
// language the phrases are in.
std::string_view RecordLossCode(RecordLoss loss) {
    switch (loss) {
        case RecordLoss::HeaderTruncated: return "header_truncated";
        case RecordLoss::BadCompression: return "bad_compression";
        case RecordLoss::WrongLength: return "wrong_length";
        case RecordLoss::UnknownFormat: return "unknown_format";
        case RecordLoss::BrokenFragmentChain: return "broken_fragment_chain";
        case RecordLoss::BrokenBackVersion: return "broken_back_version";
        case RecordLoss::BadNullPadding: return "bad_null_padding";
        case RecordLoss::LineOutsidePage: return "line_outside_page";
        case RecordLoss::PageUnreadable: return "page_unreadable";
        case RecordLoss::LineGarbled: return "line_garbled";
    }
    // As for the phrases, an unlisted value yields an empty code.
    return {};
}

}  // namespace ondisk
