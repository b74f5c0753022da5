/*
 * Builds the member pages as whole HTML strings from the data passed in, and keeps no state
 * between calls. Text arrives as UTF-8, is converted to the page's code page and then escaped,
 * while public addresses stay UTF-8 with percent escapes. The page functions join fragments such
 * as navigation, messages and forms, and all but the rename confirmation put them into one shared
 * frame. A session is carried by its token, which is written into the member links and the upload
 * form.
 */
#include "tools/emulator/EmulatorPages.h"

#include "platform/TextCodec.h"
#include "tools/emulator/EmulatorText.h"

#include <ctime>

namespace {

// UTF-8 into the page's code page; text that is not UTF-8 shows '?' for its other bytes.
std::string ToPage(const std::string& utf8) {
    std::string out;
    if (Utf8ToService(utf8, out))
        return out;
    out.clear();
    for (char c : utf8)
        out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return out;
}

// Converts first and escapes second. This works for GB18030 because its multi-byte characters
// never contain the bytes of '<', '>', '&' or '"', so the escaping cannot cut a character in two.
std::string Html(const std::string& utf8) {
    return HtmlEscape(ToPage(utf8));
}

std::string SiteManagerLink(const std::string& token) {
    return "/MembersA/siteManager.jsp?token=" + token;
}

// The folder is percent-encoded from its code page bytes, so whoever reads `path` has to decode to
// that code page, not to UTF-8 as in a public address. The root gives an empty `path`.
std::string FolderLink(const std::string& token, const std::string& folder) {
    return SiteManagerLink(token) + "&path=" + PercentEncode(ToPage(folder));
}

// A public address as a browser writes it: UTF-8, escaped but for "-._~" and '/'.
std::string PublicUrl(const MemberPageContext& context, const std::string& path) {
    // A '/' in `path` stays as a separator, while one in the member's name is escaped. An empty
    // path gives the address of the member's site itself, ending in '/'.
    return context.strPublicSite + "/" + PercentEncode(context.strUser, "-._~") + "/" +
           PercentEncode(path, "-._~/");
}

// Puts `title` and `body` in as they are, so callers must have converted and escaped them.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
           "<html>\r\n<head>\r\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">\r\n"
           "<title>" +
           title +
           "</title>\r\n"
           "<style type=\"text/css\">\r\n"
           "body { font-family: Verdana, Arial, sans-serif; font-size: 12px; }\r\n"
           "#nav { background: #336699; padding: 6px; }\r\n"
           "#nav a { color: #ffffff; font-weight: bold; }\r\n"
           "#folders { float: left; width: 200px; }\r\n"
           "#files { margin-left: 220px; }\r\n"
           "tr.head { background: #dddddd; }\r\n"
           ".message { font-weight: bold; }\r\n"
           "</style>\r\n"
           "</head>\r\n<body>\r\n" +
           body + "</body>\r\n</html>\r\n";
}

std::string Navigation(const MemberPageContext& context) {
    return "<div id=\"nav\"><a href=\"/Members/welcome.jsp?token=" + context.strToken +
           "\">Member Home</a> | <a href=\"" + SiteManagerLink(context.strToken) +
           "\">Site Manager</a> | <a href=\"" + HtmlEscape(PublicUrl(context, "")) +
           "\" target=\"_blank\">View My Site</a> | <a href=\"/login.jsp\">Log Out</a></div>\r\n";
}

std::string LoginForm() {
    return "<form method=\"post\" action=\"/login.jsp\">\r\n"
           "<table>\r\n"
           "<tr><td>Member name:</td><td><input type=\"text\" name=\"username\" size=\"20\"></td>"
           "</tr>\r\n"
           "<tr><td>Password:</td><td><input type=\"password\" name=\"password\" size=\"20\">"
           "</td></tr>\r\n"
           "<tr><td></td><td><input type=\"submit\" name=\"Submit\" value=\"Login\"></td></tr>\r\n"
           "</table>\r\n</form>\r\n";
}

// Escapes the text itself, so it must get plain UTF-8. An empty message gives no paragraph, which
// lets callers add it without a test.
std::string Message(const std::string& message) {
    return message.empty() ? std::string() : "<p class=\"message\">" + Html(message) + "</p>\r\n";
}

// Uses local time. A time that cannot be converted gives an empty cell.
std::string Date(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[16] = "";
    if (::localtime_r(&t, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// The site's folders as nested lists, the root first; `folders` come depth first.
std::string FolderTree(const MemberPageContext& context, const std::vector<std::string>& folders) {
    // A list item is left open after its link, so that a nested list can still go inside it; the
    // next folder or the end of the function closes it.
    std::string html = "<div id=\"folders\">\r\n<h3>Folders</h3>\r\n<ul>\r\n<li><a href=\"" +
                       FolderLink(context.strToken, "") + "\">Root</a>";
    int depth = 0;
    for (const std::string& folder : folders) {
        // The level is the number of slashes: "a/" is 1 and "a/b/" is 2.
        int level = 0;
        for (char c : folder)
            level += c == '/';
        // `folder` must be non-empty and end in '/'; `end` is the place of that last slash. For
        // "a/b/" `end` is 3, the slash before it is at 1, and the name is the one character at 2,
        // "b". For "a/" there is no earlier slash and the name starts at 0.
        size_t end = folder.size() - 1;
        size_t start = folder.rfind('/', end - 1);
        std::string name = folder.substr(start == std::string::npos ? 0 : start + 1,
                                         end - (start == std::string::npos ? 0 : start + 1));
        // In depth-first order a folder is at most one level deeper than the one before, so one
        // new list is enough. Going from "a/b/" to "c/" closes the item of b, then the inner list
        // and the item of a, before c is opened.
        if (level > depth) {
            html += "\r\n<ul>\r\n";
        } else {
            html += "</li>\r\n";
            for (; depth > level; --depth)
                html += "</ul>\r\n</li>\r\n";
        }
        depth = level;
        html +=
            "<li><a href=\"" + FolderLink(context.strToken, folder) + "\">" + Html(name) + "</a>";
    }
    html += "</li>\r\n";
    for (; depth > 0; --depth)
        html += "</ul>\r\n</li>\r\n";
    return html + "</ul>\r\n</div>\r\n";
}

// A folder leads back to the site manager with its path ending in '/', a file to its public
// address. The checkbox carries the name in the form the client reads raw, while the visible link
// has it HTML-escaped.
std::string FileRow(const MemberPageContext& context, const std::string& folder,
                    const SiteEntry& entry, const std::string& serviceName) {
    std::string href = entry.bFolder ? FolderLink(context.strToken, folder + entry.strName + "/")
                                     : HtmlEscape(PublicUrl(context, folder + entry.strName));
    std::string size = entry.bFolder ? "-" : std::to_string(entry.nSize);
    return "<tr class=\"row\"><td><input type=\"checkbox\" name=\"f\" value = \"" +
           CheckboxValue(serviceName) + "\"></td><td><a href=\"" + href + "\">" +
           HtmlEscape(serviceName) + (entry.bFolder ? "/" : "") + "</a></td><td>" +
           Date(entry.nModified) + "</td><td align=\"right\">" + size + "</td></tr>\r\n";
}

// The client cuts the delete link's two fragments out of this script, so between
// "function delfunc" and the end of the document.location statement there is no
// other '/' and no ';'.
std::string DeleteScript(const std::string& token, const std::string& encodedFolder) {
    // `encodedFolder` goes inside a quoted script string, so it has to arrive with quotes, slashes
    // and semicolons percent-encoded.
    return "<script language=\"JavaScript\">\r\n"
           "function delfunc(filename) {\r\n"
           "  if (confirm('Delete ' + filename + '?')) {\r\n"
           "    document.location = '/MembersA/siteManager.jsp?token=" +
           token + "&section=file&action=delete&path=' + '" + encodedFolder +
           "' + '&filename=' + filename + '&next=refresh&from=sm';\r\n"
           "  }\r\n"
           "}\r\n"
           "</script>\r\n";
}

} // namespace

// Goes byte by byte, which is enough because neither '"' nor '>' occurs inside a multi-byte
// GB18030 character. An '&' is left as it is.
std::string CheckboxValue(const std::string& serviceName) {
    std::string out;
    for (char c : serviceName) {
        if (c == '"')
            out += "&quot;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string LoginPage(const std::string& message) {
    return Page("Member Login", "<h2>Member Login</h2>\r\n" + Message(message) + LoginForm());
}

// Has no navigation, as its member links would need a valid token.
std::string SessionExpiredPage() {
    return Page("Session Expired",
                "<h2>Session Expired</h2>\r\n" +
                    Message("Your session has expired or is not valid. Please log in again.") +
                    LoginForm());
}

std::string WelcomePage(const MemberPageContext& context) {
    return Page("Member Home",
                Navigation(context) + "<h2>Welcome, " + Html(context.strUser) +
                    "!</h2>\r\n<ul>\r\n<li><a href=\"" + SiteManagerLink(context.strToken) +
                    "\">Site Manager</a>: upload, rename and delete the files of your "
                    "site.</li>\r\n<li><a href=\"" +
                    HtmlEscape(PublicUrl(context, "")) +
                    "\" target=\"_blank\">View your site</a> as your visitors see it.</li>\r\n"
                    "</ul>\r\n");
}

std::string SiteManagerPage(const MemberPageContext& context, const std::string& folder,
                            const std::vector<SiteEntry>& entries,
                            const std::vector<std::string>& folders, const std::string& message) {
    std::string shown = "/" + folder;
    // The upload form's folder starts with '/' and has no slash at the end: "a/b/" becomes "/a/b",
    // and the root becomes "".
    std::string dirValue =
        folder.empty() ? std::string() : "/" + folder.substr(0, folder.size() - 1);
    std::string body = Navigation(context) + FolderTree(context, folders) +
                       "<div id=\"files\">\r\n<h2>Site Manager: " + Html(shown) + "</h2>\r\n" +
                       Message(message) +
                       "<table class=\"files\" width=\"100%\" cellspacing=\"0\">\r\n"
                       "<tr class=\"head\"><th>&nbsp;</th><th align=\"left\">Name</th>"
                       "<th align=\"left\">Modified</th><th align=\"right\">Size</th></tr>\r\n";
    for (const SiteEntry& entry : entries) {
        std::string serviceName;
        // A name on disk that is not UTF-8 has no spelling in the service's pages.
        if (!Utf8ToService(entry.strName, serviceName))
            continue;
        body += FileRow(context, folder, entry, serviceName);
    }
    body += "</table>\r\n" + DeleteScript(context.strToken, PercentEncode(ToPage(folder))) +
            "<h3>Upload a file</h3>\r\n"
            "<form method=\"post\" action=\"/Members/processUpload.jsp?token=" +
            context.strToken +
            "\" enctype=\"multipart/form-data\">\r\n"
            "<input type=\"hidden\" name=\"dir\" value=\"" +
            Html(dirValue) +
            "\">\r\n"
            "<input type=\"file\" name=\"filecontent\"> <input type=\"submit\" value=\"Upload\">"
            "\r\n</form>\r\n</div>\r\n";
    return Page("Site Manager", body);
}

// Without a context there is no token, so both the navigation and the way back are left out.
std::string MemberErrorPage(const MemberPageContext* context, const std::string& message) {
    std::string body = context != nullptr ? Navigation(*context) : std::string();
    body += "<h2>Error</h2>\r\n" + Message(message);
    if (context != nullptr)
        body += "<p><a href=\"" + SiteManagerLink(context->strToken) +
                "\">Back to the Site Manager</a></p>\r\n";
    return Page("Error", body);
}

std::string UploadDonePage(const MemberPageContext& context, const std::string& folder,
                           const std::string& name, uint64_t size) {
    return Page("Upload Complete", Navigation(context) +
                                       "<h2>Upload Complete</h2>\r\n<p>The file " +
                                       Html("/" + folder + name) + " (" + std::to_string(size) +
                                       " bytes) was uploaded.</p>\r\n<p><a href=\"" +
                                       FolderLink(context.strToken, folder) +
                                       "\">Back to the Site Manager</a></p>\r\n");
}

// Meant for a pop-up window: its script reloads the page that opened it and closes the window, so
// the text matters where scripts do not run.
std::string RenameDonePage(const std::string& from, const std::string& to) {
    return "<html>\r\n<head>\r\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">\r\n"
           "<title>Rename</title>\r\n"
           "<script language=\"JavaScript\">\r\n"
           "if (window.opener) { window.opener.location.reload(); }\r\n"
           "window.close();\r\n"
           "</script>\r\n</head>\r\n<body>\r\n<p>" +
           Html(from) + " was renamed to " + Html(to) + ".</p>\r\n</body>\r\n</html>\r\n";
}

// Leaves the window open so that the reason can be read, and does not reload the opener.
std::string RenameRefusedPage(const std::string& message) {
    return Page("Rename", "<h2>Rename</h2>\r\n" + Message(message) +
                              "<p><a href=\"javascript:window.close()\">Close</a></p>\r\n");
}
