// sitedock-cli mv: move or rename one entry of the site, proven by the listings.

#include "tools/cli/CliClient.h"

#include "platform/Translation.h"

// The two paths of mv, from the root; a new path ending in '/' keeps the name.
void CCli::PlanMove() {
    // Puts a slash before a path typed without one: a.htm becomes /a.htm. An empty path becomes
    // "/", so back() below has a character to read.
    auto fromRoot = [](std::string path) { return path[0] == '/' ? path : "/" + path; };
    m_strOldPath = fromRoot(m_options.arrOperands[0]);
    m_strNewPath = fromRoot(m_options.arrOperands[1]);
    std::string folder, name;
    SplitRemotePath(m_strOldPath, folder, name);
    if (!name.empty() && m_strNewPath.back() == '/')
        m_strNewPath += name;
    // Split again, so that `name` now holds the last part of the new path. An old path that ends
    // in '/' has no file name to move and is refused.
    SplitRemotePath(m_strNewPath, folder, name);
    if (m_strOldPath.back() == '/' || name.empty())
        throw UsageError{Translate("mv 的路径要以文件名结尾，例如 mv /a.htm /img/a.htm")};
}

// Needs the two paths that PlanMove has set. All four parts are converted before the move is sent,
// so a name that cannot be converted ends the command with the site unchanged.
void CCli::Mv() {
    const std::string &oldPath = m_strOldPath, &newPath = m_strNewPath;
    std::string oldFolder, oldName, newFolder, newName;
    SplitRemotePath(oldPath, oldFolder, oldName);
    SplitRemotePath(newPath, newFolder, newName);
    PublishMove move;
    std::string oldFolderBytes, newFolderBytes;
    if (!ToService(oldFolder, oldFolderBytes) || !ToService(newFolder, newFolderBytes) ||
        !ToService(oldName, move.strName) || !ToService(newName, move.strNewName))
        return;
    move.from = CRemoteFolder::FromText(oldFolderBytes);
    move.to = CRemoteFolder::FromText(newFolderBytes);
    const int errorsBefore = m_reporter.Errors();
    const PublishResult result = Publisher().Move(move);
    if (result.outcome != PublishOutcome::Done)
        FailWith(TR_NOOP("移动 %1 失败：%2"), TR_NOOP("移动 %1 结果未知：%2"),
                 oldPath + " → " + newPath, result, errorsBefore);
    CheckRecord();
}
