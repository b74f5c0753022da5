/*
 * Answers questions about MIME types: which type a file name suggests, and which icon names and
 * description belong to a type. Three of the functions ask GIO and copy its answer into C++
 * strings. The description in a chosen language is instead searched for in the XML type files of
 * the data folders, and kept in a map shared by all threads, so each pair of type and language is
 * looked up once.
 */
#include "platform/desktop/DesktopFileTypes.h"

#include "platform/FileAccess.h"

#include <gio/gio.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>

namespace {

// GLib allocates the strings it hands over, so they must go back through g_free and not delete.
struct GFreeDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

} // namespace

std::string GuessContentType(const std::string& fileName) {
    gboolean uncertain = FALSE;
    // No data is passed, so the guess rests on the name alone; how certain GIO is goes unused.
    GText type(g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain));
    if (!type)
        return "application/octet-stream";
    GText mime(g_content_type_get_mime_type(type.get()));
    return mime ? std::string(mime.get()) : std::string(type.get());
}

std::vector<std::string> ContentTypeIconNames(const std::string& contentType) {
    std::vector<std::string> names;
    GText type(g_content_type_from_mime_type(contentType.c_str()));
    GIcon* icon = g_content_type_get_icon(type ? type.get() : contentType.c_str());
    if (!icon)
        return names;
    if (G_IS_THEMED_ICON(icon)) {
        // The list belongs to the icon: the names are copied before the reference is given up
        // below.
        const gchar* const* list = g_themed_icon_get_names(G_THEMED_ICON(icon));
        for (; list && *list; ++list)
            names.emplace_back(*list);
    }
    g_object_unref(icon);
    return names;
}

std::string ContentTypeDescription(const std::string& contentType) {
    GText type(g_content_type_from_mime_type(contentType.c_str()));
    GText text(g_content_type_get_description(type ? type.get() : contentType.c_str()));
    return text ? std::string(text.get()) : std::string();
}

namespace {

// A MIME type that names a file below the type folders and nothing else.
bool IsPlainMimeType(const std::string& type) {
    // The type becomes part of a path, so it needs exactly one slash, with a part on either side
    // that does not begin with a dot. "image/svg+xml" passes; "image/", "a/b/c" and "image/.." do
    // not.
    const size_t slash = type.find('/');
    if (slash == 0 || slash == std::string::npos || slash + 1 == type.size() ||
        type.find('/', slash + 1) != std::string::npos || type[0] == '.' || type[slash + 1] == '.')
        return false;
    for (char c : type)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '+' ||
              c == '.' || c == '_'))
            return false;
    return true;
}

// Goes over the text once, so what an entity yields is not read again: "&amp;lt;" becomes "&lt;",
// not "<". Anything else beginning with "&" is kept as it stands.
std::string ReadXmlText(const std::string& text) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool bRead = false;
        for (const auto& [spelled, c] : kEntities)
            if (text.compare(i, std::char_traits<char>::length(spelled), spelled) == 0) {
                out += c;
                i += std::char_traits<char>::length(spelled);
                bRead = true;
                break;
            }
        if (!bRead)
            out += text[i++];
    }
    return out;
}

// The comment of `xml` (a type file) whose xml:lang is `lang`; an empty `lang`
// takes the one without (the English one).
std::string CommentIn(const std::string& xml, const std::string& lang) {
    const std::string open = lang.empty() ? "<comment>" : "<comment xml:lang=\"" + lang + "\">";
    const size_t at = xml.find(open);
    if (at == std::string::npos)
        return {};
    const size_t start = at + open.size(), end = xml.find("</comment>", start);
    return end == std::string::npos ? std::string() : ReadXmlText(xml.substr(start, end - start));
}

std::string LookUpDescription(const std::string& type, const std::string& language) {
    // "zh_CN.UTF-8@x" -> "zh_CN", then "zh".
    const std::string full = language.substr(0, language.find_first_of(".@"));
    const std::string base = full.substr(0, full.find('_'));
    // The user's own folder comes first, and the first folder that has the type's file decides;
    // later ones are not asked even when that file lacks the language.
    std::vector<std::string> dirs = {g_get_user_data_dir()};
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        dirs.emplace_back(*dir);
    for (const std::string& dir : dirs) {
        std::string xml;
        if (!ReadWholeFile(dir + "/mime/" + type + ".xml", xml))
            continue;
        // An empty tag is skipped here, since CommentIn would answer it with the English text.
        for (const std::string& lang : {full, base})
            if (std::string comment = CommentIn(xml, lang); !lang.empty() && !comment.empty())
                return comment;
        // English is the untagged comment.
        return base == "en" ? CommentIn(xml, {}) : std::string();
    }
    return {};
}

} // namespace

// The lock is held while the files are read, so two threads cannot look up the same pair twice. An
// empty answer is remembered too.
std::string ContentTypeDescriptionIn(const std::string& contentType, const std::string& language) {
    if (language.empty() || !IsPlainMimeType(contentType))
        return {};
    // A folder's listing asks for the same few types again and again.
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::string> known;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(contentType, language);
    if (auto found = known.find(key); found != known.end())
        return found->second;
    return known[key] = LookUpDescription(contentType, language);
}
