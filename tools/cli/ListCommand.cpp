// sitedock-cli ls and folders: what a folder of the site lists.

#include "tools/cli/CliClient.h"

#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "tools/cli/TerminalText.h"

#include <algorithm>
#include <cstdio>

void CCli::Ls() {
    std::string folder;
    if (!TargetFolder(m_options.arrOperands.empty() ? "Root" : m_options.arrOperands[0], folder) ||
        !m_site.ListFolder(folder))
        return;
    // A page without rows is an empty folder only with the folder's own marks.
    if (m_site.m_arrEntries.empty() && !m_site.LastListingHasFolderMarks())
        return Fail(TranslateWith("网站上没有文件夹 %1。", {ServiceToUtf8(folder)}));
    // The listing's rows do not say which are folders; the page's links to
    // folders do, and a folder's size cell says nothing.
    const std::string folderPart = folder == "Root" ? std::string() : folder;
    const std::vector<std::string>& folders = m_site.GetFolders();
    for (const RemoteEntry& entry : m_site.m_arrEntries) {
        const bool bFolder = std::find(folders.begin(), folders.end(),
                                       folderPart + entry.strName + "/") != folders.end();
        PrintText(stdout, "%s\t%s\n",
                  Shown(ServiceToUtf8(entry.strName) + (bFolder ? "/" : "")).c_str(),
                  bFolder ? Translate("文件夹") : entry.strSize.c_str());
    }
}

void CCli::Folders() {
    if (!m_site.ListFolder("Root"))
        return;
    WriteText(stdout, "Root\n");
    for (const std::string& folder : m_site.GetFolders())
        PrintText(stdout, "%s\n", Shown(ServiceToUtf8(folder)).c_str());
}
