#include "platform/desktop/DesktopFileTypes.h"

#include <gio/gio.h>

#include <memory>

namespace {

struct GFreeDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

} // namespace

std::string GuessContentType(const std::string& fileName) {
    gboolean uncertain = FALSE;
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
