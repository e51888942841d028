#include "SalvageRoute.h"

namespace tovanel {

RouteChoice ChooseRoute(const RouteFacts& facts) {
    // Without the reader the rescue is as it was: wrong pages alone send no table off the backup.
    if (!facts.readerBuiltIn) return {facts.leavesBackup ? TableRoute::Pump : TableRoute::Backup, {}};
    if (!facts.leavesBackup && !facts.pagesWrong) return {TableRoute::Backup, {}};
    if (!facts.pagesRead) return {TableRoute::Pump, "as páginas do arquivo não puderam ser lidas"};
    // Its formats are read only for a relation whose pages were found.
    if (!facts.relationFound) return {TableRoute::Pump, "as páginas de dados da tabela não foram encontradas"};
    if (!facts.formatsKnown) return {TableRoute::Pump, "os formatos de registro da tabela não puderam ser lidos"};
    return {TableRoute::Pages, {}};
}

std::set<std::uint16_t> RelationsWithWrongPages(const PagesHeld& pages) {
    std::set<std::uint16_t> wrong;
    for (const auto& [id, relation] : pages.relations)
        if (relation.badLines > 0) wrong.insert(id);
    return wrong;
}

}  // namespace tovanel
