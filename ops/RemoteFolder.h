#pragma once

#include <string>

// A folder of the site: the root, or a path below it ending in "/", in the
// service's bytes. The text "Root" is only what the folder box shows for the
// root and what the upload form is given for it.
class CRemoteFolder {
public:
    CRemoteFolder() = default; // the root
    // "" and "Root" are the root; anything else is a path below it.
    static CRemoteFolder FromText(const std::string& text) {
        CRemoteFolder folder;
        if (text != kRootText)
            folder.m_strPath = text;
        return folder;
    }

    bool IsRoot() const { return m_strPath.empty(); }
    // What a path is composed from: "" for the root, else the folder's path.
    const std::string& FolderPart() const { return m_strPath; }
    // "Root" for the root, else the path: the folder box's text.
    std::string Text() const { return IsRoot() ? std::string(kRootText) : m_strPath; }
    // The path of an entry of this folder: "/" + folder part + name.
    std::string EntryPath(const std::string& name) const { return "/" + m_strPath + name; }

    bool operator==(const CRemoteFolder&) const = default;

    static constexpr const char* kRootText = "Root";

private:
    std::string m_strPath;
};
