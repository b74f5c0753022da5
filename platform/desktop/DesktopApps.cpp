/*
 * Connects the program to the Linux desktop through GIO: it finds a file's content type and the
 * applications for it, launches them, moves files to the trash and asks the file manager over
 * D-Bus to show items. Paths come in as plain strings and results leave as strings and DesktopApp
 * values, so GLib's reference counting stays in here. Launches report an empty string for success,
 * and the calls on many files collect failures and go on. CallFileManager alone answers later,
 * through its callback.
 */
#include "platform/desktop/DesktopApps.h"

#include "platform/desktop/DesktopFileTypes.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Asking the bus whether a file manager is there must not hold the window up.
constexpr int kBusQueryTimeoutMs = 300;
constexpr int kFileManagerCallTimeoutMs = 10000;

// Lets a unique_ptr hold one GObject reference and drop it at scope end; wrap only references that
// the caller owns.
struct GObjectDeleter {
    void operator()(gpointer p) const {
        if (p)
            g_object_unref(p);
    }
};
template <class T> using GRef = std::unique_ptr<T, GObjectDeleter>;

// GLib wants the error pointer to be null when a call starts, so a holder serves one call and is
// not reused for the next.
struct GErrorHolder {
    GError* p = nullptr;
    ~GErrorHolder() {
        if (p)
            g_error_free(p);
    }
    std::string Text() const { return p && p->message ? p->message : "unknown error"; }
};

// Takes over `p` and frees it, so it is only for strings the caller owns, not for those GLib
// lends; null gives an empty string.
std::string ToString(gchar* p) {
    std::string text = p ? p : "";
    g_free(p);
    return text;
}

// The id, name and icon belong to pInfo and are copied, so the result outlives it. A themed icon
// fills the list of names, a file icon the path; any other kind leaves both empty.
DesktopApp MakeApp(GAppInfo* pInfo) {
    DesktopApp app;
    if (const char* pszId = g_app_info_get_id(pInfo))
        app.strId = pszId;
    if (const char* pszName = g_app_info_get_display_name(pInfo))
        app.strName = pszName;
    if (GIcon* pIcon = g_app_info_get_icon(pInfo)) {
        if (G_IS_THEMED_ICON(pIcon)) {
            for (const gchar* const* p = g_themed_icon_get_names(G_THEMED_ICON(pIcon)); p && *p;
                 ++p)
                app.arrIconNames.emplace_back(*p);
        } else if (G_IS_FILE_ICON(pIcon)) {
            app.strIconFile = ToString(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(pIcon))));
        }
    }
    return app;
}

// A list of GFile for a launch; owns its files.
struct FileList {
    GList* pList = nullptr;
    explicit FileList(const std::vector<std::string>& arrPaths) {
        // Going backwards and prepending keeps the original order without walking the list for
        // each file, as appending would.
        for (auto it = arrPaths.rbegin(); it != arrPaths.rend(); ++it)
            pList = g_list_prepend(pList, g_file_new_for_path(it->c_str()));
    }
    ~FileList() { g_list_free_full(pList, g_object_unref); }
};

// Returns an empty string on success, else the error's text. The launch borrows the file list,
// which `files` frees on return.
std::string Launch(GAppInfo* pInfo, const std::vector<std::string>& arrPaths) {
    FileList files(arrPaths);
    GRef<GAppLaunchContext> pContext(g_app_launch_context_new());
    GErrorHolder error;
    if (!g_app_info_launch(pInfo, files.pList, pContext.get(), &error.p))
        return error.Text();
    return std::string();
}

// The session bus, without starting one: GLib would launch a bus of its own
// where the session has none.
GDBusConnection* SessionBus() {
    const char* pszAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Either sign will do: a non-empty address, or a "bus" entry in the runtime folder, such as
    // "/run/user/1000/bus".
    bool bHasBus = (pszAddress && *pszAddress) ||
                   (pszRuntime && *pszRuntime &&
                    std::filesystem::exists(std::filesystem::path(pszRuntime) / "bus"));
    if (!bHasBus)
        return nullptr;
    GErrorHolder error;
    // The caller owns the returned reference and must release it; null means that the connection
    // failed.
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.p);
}

} // namespace

std::string QueryFileContentType(const std::string& path) {
    GRef<GFile> pFile(g_file_new_for_path(path.c_str()));
    GErrorHolder error;
    GRef<GFileInfo> pInfo(g_file_query_info(pFile.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                            G_FILE_QUERY_INFO_NONE, nullptr, &error.p));
    // The query fails for a file that is missing or unreadable; the type is then guessed from the
    // last part of the path alone.
    if (pInfo) {
        if (const char* pszType = g_file_info_get_content_type(pInfo.get())) {
            std::string mime = ToString(g_content_type_get_mime_type(pszType));
            return mime.empty() ? std::string(pszType) : mime;
        }
    }
    std::string::size_type slash = path.find_last_of('/');
    return GuessContentType(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Intersects the applications of all types, in the order of the first type's list. If the first
// type has A, B, C and the second C, A, the result is A, C. Once nothing is left, the remaining
// types are not asked.
std::vector<DesktopApp> AppsForAllContentTypes(const std::vector<std::string>& arrTypes) {
    std::vector<DesktopApp> apps;
    if (arrTypes.empty())
        return apps;
    auto idsFor = [](const std::string& type) {
        std::vector<DesktopApp> found;
        GList* pList = g_app_info_get_all_for_type(type.c_str());
        for (GList* p = pList; p; p = p->next)
            found.push_back(MakeApp(G_APP_INFO(p->data)));
        g_list_free_full(pList, g_object_unref);
        return found;
    };
    apps = idsFor(arrTypes.front());
    for (size_t i = 1; i < arrTypes.size() && !apps.empty(); ++i) {
        // A type seen before could not remove anything more, so its lookup is skipped.
        if (std::find(arrTypes.begin(), arrTypes.begin() + i, arrTypes[i]) != arrTypes.begin() + i)
            continue;
        std::vector<DesktopApp> other = idsFor(arrTypes[i]);
        std::erase_if(apps, [&](const DesktopApp& app) {
            return std::none_of(other.begin(), other.end(),
                                [&](const DesktopApp& o) { return o.strId == app.strId; });
        });
    }
    return apps;
}

bool HasDefaultAppForContentType(const std::string& type) {
    GRef<GAppInfo> pApp(g_app_info_get_default_for_type(type.c_str(), FALSE));
    return pApp != nullptr;
}

// Launches each application once with all its files. With X for text and Y for images, "a.txt",
// "b.png", "c.txt" become X with the first and third, then Y with the second. Files without an
// application are reported before those whose launch failed.
std::vector<FileActionFailure> OpenWithDefaultApps(const std::vector<std::string>& arrPaths) {
    std::vector<FileActionFailure> failures;
    // Grouped by application, in the order each first appears.
    std::vector<std::pair<GRef<GAppInfo>, std::vector<std::string>>> groups;
    // Holds indexes into `groups`, since references would break when the vector grows.
    std::map<std::string, size_t> mapGroupOfApp;
    for (const std::string& path : arrPaths) {
        std::string type = QueryFileContentType(path);
        GRef<GAppInfo> pApp(g_app_info_get_default_for_type(type.c_str(), FALSE));
        if (!pApp) {
            failures.push_back({path, std::string(), true});
            continue;
        }
        // An application without an id is keyed by the file's path, so that two such applications
        // are not taken for one.
        std::string id = g_app_info_get_id(pApp.get()) ? g_app_info_get_id(pApp.get()) : path;
        // pApp is moved only into a new group; for a known one this extra reference is dropped at
        // the end of the pass.
        auto [it, bNew] = mapGroupOfApp.try_emplace(id, groups.size());
        if (bNew)
            groups.emplace_back(std::move(pApp), std::vector<std::string>());
        groups[it->second].second.push_back(path);
    }
    for (auto& [pApp, arrFiles] : groups) {
        std::string error = Launch(pApp.get(), arrFiles);
        if (!error.empty()) {
            // One launch covers the whole group, so its error goes to every file in it.
            for (const std::string& path : arrFiles)
                failures.push_back({path, error, false});
        }
    }
    return failures;
}

std::string LaunchAppWithFiles(const std::string& strAppId,
                               const std::vector<std::string>& arrPaths) {
    GRef<GDesktopAppInfo> pApp(g_desktop_app_info_new(strAppId.c_str()));
    if (!pApp)
        return "no application " + strAppId;
    return Launch(G_APP_INFO(pApp.get()), arrPaths);
}

std::vector<FileActionFailure> MoveToTrash(const std::vector<std::string>& arrPaths) {
    std::vector<FileActionFailure> failures;
    // Files are trashed one by one, so a failure does not hold back the rest.
    for (const std::string& path : arrPaths) {
        GRef<GFile> pFile(g_file_new_for_path(path.c_str()));
        GErrorHolder error;
        if (!g_file_trash(pFile.get(), nullptr, &error.p))
            failures.push_back({path, error.Text(), false});
    }
    return failures;
}

std::string PathToFileUri(const std::string& path) {
    // GLib makes URIs from absolute paths only; for others the empty result tells CallFileManager
    // to leave the path out.
    if (path.empty() || path[0] != '/')
        return std::string();
    GErrorHolder error;
    return ToString(g_filename_to_uri(path.c_str(), nullptr, &error.p));
}

bool IsFileManagerServiceAvailable() {
    GRef<GDBusConnection> pBus(SessionBus());
    if (!pBus)
        return false;
    // Returns a reply the caller must unref, or null on an error or timeout. The floating `pArgs`
    // is consumed by the call. Two questions at 300 ms each wait at most 600 ms for replies.
    auto ask = [&](const char* pszMethod, GVariant* pArgs, const char* pszReply) -> GVariant* {
        GErrorHolder error;
        return g_dbus_connection_call_sync(
            pBus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            pszMethod, pArgs, G_VARIANT_TYPE(pszReply), G_DBUS_CALL_FLAGS_NONE, kBusQueryTimeoutMs,
            nullptr, &error.p);
    };
    // A running file manager owns the name. One that is not running may still do, as the bus can
    // start it on the first call, so the activatable names are asked next.
    gboolean bOwned = FALSE;
    if (GVariant* pReply = ask("NameHasOwner", g_variant_new("(s)", kFileManagerName), "(b)")) {
        g_variant_get(pReply, "(b)", &bOwned);
        g_variant_unref(pReply);
    }
    if (bOwned)
        return true;
    bool bAvailable = false;
    if (GVariant* pReply = ask("ListActivatableNames", nullptr, "(as)")) {
        GVariantIter* pIter = nullptr;
        g_variant_get(pReply, "(as)", &pIter);
        const gchar* pszName = nullptr;
        // "&s" lends each string from the reply, so nothing is freed here, and the names must not
        // be used after the reply is released.
        while (g_variant_iter_loop(pIter, "&s", &pszName))
            bAvailable |= g_strcmp0(pszName, kFileManagerName) == 0;
        g_variant_iter_free(pIter);
        g_variant_unref(pReply);
    }
    return bAvailable;
}

// `done` runs once: at once, inside this call, when there is no bus, else later from the main loop
// of the calling thread. It gets an empty string on success, so callers must cope with both
// timings.
void CallFileManager(FileManagerRequest request, const std::vector<std::string>& arrPaths,
                     std::function<void(const std::string&)> done) {
    GRef<GDBusConnection> pBus(SessionBus());
    if (!pBus) {
        done("no session bus");
        return;
    }
    GVariantBuilder uris;
    // g_variant_new consumes the builder below, so it needs no clearing. The empty string sent
    // after the URIs is the startup id.
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const std::string& path : arrPaths) {
        std::string uri = PathToFileUri(path);
        if (!uri.empty())
            g_variant_builder_add(&uris, "s", uri.c_str());
    }
    const char* pszMethod =
        request == FileManagerRequest::ShowItems ? "ShowItems" : "ShowItemProperties";
    // The request outlives this function, so the callback moves to the heap; the reply handler
    // takes ownership and frees it, on failure too.
    auto* pDone = new std::function<void(const std::string&)>(std::move(done));
    g_dbus_connection_call(
        pBus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, pszMethod,
        g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kFileManagerCallTimeoutMs, nullptr,
        [](GObject* pSource, GAsyncResult* pResult, gpointer pData) {
            std::unique_ptr<std::function<void(const std::string&)>> pCallback(
                static_cast<std::function<void(const std::string&)>*>(pData));
            GErrorHolder error;
            GVariant* pReply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(pSource), pResult, &error.p);
            // The reply's content is not needed; afterwards the pointer only tells success from
            // failure.
            if (pReply)
                g_variant_unref(pReply);
            (*pCallback)(pReply ? std::string() : error.Text());
        },
        pDone);
}
