#pragma once

#include <functional>
#include <string>
#include <vector>

// What the desktop does with local files (through GIO): the applications
// registered for their types, opening, the trash, file addresses, and the
// file manager's D-Bus service. Paths are the file system's bytes (UTF-8).
// UI thread only; asynchronous answers come through the GLib main loop.

struct DesktopApp {
    std::string strId;                     // the desktop file's id ("org.gnome.gedit.desktop")
    std::string strName;                   // in the user's language
    std::vector<std::string> arrIconNames; // theme icon names, best first
    std::string strIconFile;               // or an icon's own file
};

// One item an action could not be carried out on.
struct FileActionFailure {
    std::string strPath;
    // The system's reason, in the user's language; "" with bNoApplication.
    std::string strReason;
    bool bNoApplication = false;
};

// The MIME type of a local file or folder as the desktop sees it (by name,
// and by content where the name does not tell).
std::string QueryFileContentType(const std::string& path);

// The applications registered for every one of the types, in the order the
// desktop recommends them for the first.
std::vector<DesktopApp> AppsForAllContentTypes(const std::vector<std::string>& arrTypes);

// Whether the desktop has a default application for the type.
bool HasDefaultAppForContentType(const std::string& type);

// Opens each file with the default application of its type (folders with the
// file manager), one start per application for all its files.
std::vector<FileActionFailure> OpenWithDefaultApps(const std::vector<std::string>& arrPaths);

// Opens all the files with one application; "" on success, else the reason.
std::string LaunchAppWithFiles(const std::string& strAppId,
                               const std::vector<std::string>& arrPaths);

// Moves each item into the user's trash.
std::vector<FileActionFailure> MoveToTrash(const std::vector<std::string>& arrPaths);

// "file:///..." with everything that needs it percent-encoded; "" for a
// relative path.
std::string PathToFileUri(const std::string& path);

// Whether a file manager answers org.freedesktop.FileManager1 on the session
// bus (running, or startable by the bus). Asks the bus with a short time-out.
bool IsFileManagerServiceAvailable();

enum class FileManagerRequest { ShowItems, ShowItemProperties };

// Asks the file manager to show the items (selected in their folder) or their
// properties. `done` gets "" or the reason it failed, later, from the main loop.
void CallFileManager(FileManagerRequest request, const std::vector<std::string>& arrPaths,
                     std::function<void(const std::string&)> done);
