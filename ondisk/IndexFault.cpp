/*
 * Turns each IndexFault into a Portuguese sentence built from the problem's value and limit, and
 * into its enumerator name. Both functions switch over every enumerator and fall back to a fixed
 * text for a value outside the enum. Neither mentions the problem's page, which callers add.
 */
#include "IndexFault.h"

namespace ondisk {

namespace {

// Numbers are printed in decimal with no grouping.
std::string N(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// value and limit mean different things for each fault, as the enum's comments list; each case
// places them where its sentence needs them.
std::string IndexProblemText(const IndexProblem& p) {
    switch (p.fault) {
        // None is worded too, so a caller may print a problem without checking it first.
        case IndexFault::None: return "nenhum problema";
        case IndexFault::RootNotIndexRoot:
            return "a página raiz de índices não é uma página raiz de índices (tipo " + N(p.value) + ")";
        case IndexFault::RootOtherRelation:
            // value is the relation the page names and limit the one expected, giving "da tabela
            // 7, esperada a tabela 5".
            return "a página raiz de índices é da tabela " + N(p.value) + ", esperada a tabela " + N(p.limit);
        case IndexFault::RootCountPastPage:
            // A count of 300 on a page with room for 200 reads "... ter 300 índice(s), mas cabem
            // nela no máximo 200".
            return "a página raiz de índices diz ter " + N(p.value) + " índice(s), mas cabem nela no máximo " +
                   N(p.limit);
        case IndexFault::RootSegmentCount:
            return "um índice da página raiz de índices tem " + N(p.value) + " segmento(s) de chave";
        case IndexFault::RootDescriptorPastPage:
            return "as descrições dos segmentos de um índice ficam fora da página raiz de índices (posição " +
                   N(p.value) + ")";
        case IndexFault::RootFlags:
            return "um índice da página raiz de índices tem marcas que nenhum índice tem (" + N(p.value) + ")";
        case IndexFault::NotBtree: return "a página não é uma página de índice (tipo " + N(p.value) + ")";
        case IndexFault::BtreeLength:
            // limit here is the page size in bytes.
            return "o comprimento dos nós da página de índice (" + N(p.value) + ") está fora da página (" + N(p.limit) +
                   " bytes)";
        case IndexFault::JumpTable:
            // value is the offset on the page of the jump table entry at fault.
            return "a tabela de saltos da página de índice está danificada (posição " + N(p.value) + ")";
        case IndexFault::NodePastLength:
            return "um nó da página de índice passa do fim dos dados da página (posição " + N(p.value) + ")";
        case IndexFault::NodeKind:
            return "um nó da página de índice é de um tipo desconhecido (posição " + N(p.value) + ")";
        case IndexFault::PrefixPastKey:
            return "o prefixo de um nó da página de índice é maior que a chave anterior (posição " + N(p.value) +
                   ", chave anterior de " + N(p.limit) + " bytes)";
        case IndexFault::KeyTooLong:
            return "uma chave da página de índice tem " + N(p.value) + " bytes, mais que o máximo de " + N(p.limit);
        case IndexFault::KeysOutOfOrder:
            // value is the offset of the node whose key sorts below the one before it.
            return "as chaves da página de índice estão fora de ordem (posição " + N(p.value) + ")";
        case IndexFault::NoEndMarker:
            return "os nós da página de índice terminam sem marca de fim de página ou de nível (posição " + N(p.value) +
                   ")";
        // value is the page number past the file's end.
        case IndexFault::PageOutsideFile: return "a página " + N(p.value) + " do índice fica além do fim do arquivo";
        case IndexFault::OtherRelation:
            return "a página de índice é da tabela " + N(p.value) + ", esperada a tabela " + N(p.limit);
        case IndexFault::OtherIndex:
            // Index ids are stored from zero and shown from one, so ids 0 and 2 read "do índice 1,
            // esperado o índice 3".
            return "a página de índice é do índice " + N(p.value + 1) + ", esperado o índice " + N(p.limit + 1);
        // Level 2 where a leaf was expected reads "é 2, esperado 0".
        case IndexFault::WrongLevel: return "o nível da página de índice é " + N(p.value) + ", esperado " + N(p.limit);
        case IndexFault::PageSeenTwice:
            // A looping sibling or child link names the page met a second time.
            return "as ligações entre as páginas do índice formam um ciclo (a página " + N(p.value) +
                   " aparece duas vezes)";
        case IndexFault::LeftSiblingDiffers:
            return "a vizinha à esquerda da página de índice é a página " + N(p.value) + ", esperada a página " +
                   N(p.limit);
        case IndexFault::EndMarkerDisagrees:
            // value here is the right sibling's page number.
            return "a marca de fim da página de índice não concorda com a sua vizinha à direita (página " + N(p.value) +
                   ")";
        case IndexFault::ChildDiffers:
            // The page above names limit, while value is the page the sibling chain reached
            // instead.
            return "o nível de cima aponta para a página " + N(p.limit) + " neste lugar, mas a cadeia de vizinhas " +
                   "chega à página " + N(p.value);
        case IndexFault::ChildUnnamed:
            return "a página " + N(p.value) + " está na cadeia de vizinhas do índice, mas nenhuma página do nível " +
                   "de cima aponta para ela";
        case IndexFault::ChildMissing:
            return "o nível de cima aponta para a página " + N(p.value) +
                   ", que a cadeia de vizinhas deste nível não alcança";
        case IndexFault::UpperPageEmpty:
            // No number is shown: the problem carries none for this fault.
            return "uma página de índice acima das folhas não aponta para nenhuma página abaixo";
        case IndexFault::NoRootPage: return "o índice não tem página raiz (inativo, excluído ou em construção)";
    }
    // Reached only for a value outside the enum, since every enumerator returns above.
    return "problema desconhecido";
}

// Each name is the enumerator's spelling exactly.
const char* IndexFaultName(IndexFault fault) {
    switch (fault) {
        case IndexFault::None: return "None";
        case IndexFault::RootNotIndexRoot: return "RootNotIndexRoot";
        case IndexFault::RootOtherRelation: return "RootOtherRelation";
        case IndexFault::RootCountPastPage: return "RootCountPastPage";
        case IndexFault::RootSegmentCount: return "RootSegmentCount";
        case IndexFault::RootDescriptorPastPage: return "RootDescriptorPastPage";
        case IndexFault::RootFlags: return "RootFlags";
        case IndexFault::NotBtree: return "NotBtree";
        case IndexFault::BtreeLength: return "BtreeLength";
        case IndexFault::JumpTable: return "JumpTable";
        case IndexFault::NodePastLength: return "NodePastLength";
        case IndexFault::NodeKind: return "NodeKind";
        case IndexFault::PrefixPastKey: return "PrefixPastKey";
        case IndexFault::KeyTooLong: return "KeyTooLong";
        case IndexFault::KeysOutOfOrder: return "KeysOutOfOrder";
        case IndexFault::NoEndMarker: return "NoEndMarker";
        case IndexFault::PageOutsideFile: return "PageOutsideFile";
        case IndexFault::OtherRelation: return "OtherRelation";
        case IndexFault::OtherIndex: return "OtherIndex";
        case IndexFault::WrongLevel: return "WrongLevel";
        case IndexFault::PageSeenTwice: return "PageSeenTwice";
        case IndexFault::LeftSiblingDiffers: return "LeftSiblingDiffers";
        case IndexFault::EndMarkerDisagrees: return "EndMarkerDisagrees";
        case IndexFault::ChildDiffers: return "ChildDiffers";
        case IndexFault::ChildUnnamed: return "ChildUnnamed";
        case IndexFault::ChildMissing: return "ChildMissing";
        case IndexFault::UpperPageEmpty: return "UpperPageEmpty";
        case IndexFault::NoRootPage: return "NoRootPage";
    }
    // Only a value outside the enum reaches this.
    return "Unknown";
}

}  // namespace ondisk
