/*
 * Derives the file names a repair uses from a database path, picks a temporary backup path that
 * collides with no existing name, and tells whether two paths name the same file. Paths are split
 * only at '/'. For "/data/Loja.v2.fdb", DeriveRepairNames gives stem "Loja", extension ".FDB",
 * proposed new name "Loja_NOVO.FDB" and backup name "Loja.GBK".
 */
#include "RepairNames.h"

#include <sys/stat.h>

#include "AsciiCase.h"

using namespace fbaccess;

namespace tovanel {
namespace {

constexpr char kSeparator = '/';

std::string FileNamePart(const std::string& path) {
    const auto sep = path.rfind(kSeparator);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string ExtensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto sep = path.rfind(kSeparator);
    // A dot before the last separator belongs to a directory, so "/a.b/c" has no extension.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
    return AsciiUpper(path.substr(dot));
}

std::string CutAtFirstDot(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

bool NameTaken(const std::string& path) {
    // lstat rather than stat, so a dangling link still counts as taken.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

RepairNames DeriveRepairNames(const std::string& databasePath) {
    RepairNames names;
    names.stem = FileNamePart(databasePath);
    names.extension = ExtensionOf(databasePath);
    // The extension is taken from the whole path before the stem is cut at its first dot:
    // "Loja.v2.fdb" gives ".FDB", not ".V2".
    names.stem = CutAtFirstDot(names.stem);
    names.proposedNewName = names.stem + "_NOVO" + names.extension;
    names.backupName = names.stem + ".GBK";
    return names;
}

std::string DirectoryPart(const std::string& path) {
    const auto sep = path.rfind(kSeparator);
    if (sep == std::string::npos) return {};
    // A file directly in the root, such as "/x.fdb", keeps "/" as its directory instead of an
    // empty string.
    if (sep == 0) return std::string(1, kSeparator);
    return path.substr(0, sep);
}

std::string TemporaryBackupPath(const std::string& newDatabasePath, const std::string& stem) {
    std::string directory = DirectoryPart(newDatabasePath);
    if (!directory.empty() && directory.back() != kSeparator) directory += kSeparator;
    // The new file need not exist yet, but the restore will create it under its name.
    const auto taken = [&](const std::string& name) { return name == newDatabasePath || NameTaken(name); };
    std::string candidate = directory + stem + ".GBK";
    // With "Loja.GBK" and "Loja_1.GBK" both present, the loop returns "Loja_2.GBK".
    for (unsigned n = 1; taken(candidate); ++n) candidate = directory + stem + "_" + std::to_string(n) + ".GBK";
    return candidate;
}

bool IsSameDatabaseFile(const std::string& chosenPath, const std::string& sourcePath) {
    if (chosenPath == sourcePath) return true;
    struct stat chosen {
    }, source{};
    // A path that does not exist never matches unless its text equals the other path exactly.
    if (::stat(chosenPath.c_str(), &chosen) != 0 || ::stat(sourcePath.c_str(), &source) != 0) return false;
    return chosen.st_dev == source.st_dev && chosen.st_ino == source.st_ino;
}

}  // namespace tovanel
