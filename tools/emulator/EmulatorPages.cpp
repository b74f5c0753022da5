/*
 * Builds the HTML of the member pages in two styles, classic and spare. The functions at the end
 * are the entry points: they pick a builder by the page style, and the builder sets pieces such as
 * navigation, folder tree, file rows and delete script into a page frame. Paths, names and
 * messages come in as UTF-8 and are converted to the GBK text the pages declare before they are
 * escaped; public addresses stay UTF-8. Nothing is kept between calls. What the client cuts out as
 * raw text, the checkbox values and the delete statement above all, limits how far the styles may
 * differ.
 */
#include "tools/emulator/EmulatorPages.h"

#include "platform/TextCodec.h"
#include "tools/emulator/EmulatorText.h"

#include <ctime>
#include <functional>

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

// For shown text and attribute values. It converts first and escapes after: the characters HTML
// reserves lie below 0x40 and the second byte of a two-byte GBK character does not, so escaping
// cannot hit half a character.
std::string Html(const std::string& utf8) {
    return HtmlEscape(ToPage(utf8));
}

// The token goes in as it is, here and in the other links and scripts, so it has to consist of
// characters that are plain in a URL, in HTML and in a quoted script string.
std::string SiteManagerLink(const std::string& token) {
    return "/MembersA/siteManager.jsp?token=" + token;
}

// folder is relative to the site's root and ends with '/', as in "docs/sub/"; the root is the
// empty string. The escapes stand for bytes of the page's code page, unlike those in PublicUrl:
// U+4E2D is sent as the GBK bytes D6 D0 here and as the UTF-8 bytes E4 B8 AD there.
std::string FolderLink(const std::string& token, const std::string& folder) {
    return SiteManagerLink(token) + "&path=" + PercentEncode(ToPage(folder));
}

// A public address as a browser writes it: UTF-8, escaped but for "-._~" and '/'.
std::string PublicUrl(const MemberPageContext& context, const std::string& path) {
    // The member's name is escaped without the exception for '/', so it stays one path segment,
    // while the slashes in path keep separating folders. An empty path gives the site's root,
    // ending in '/'. strPublicSite must come without a slash at its end, since one is added here.
    return context.strPublicSite + "/" + PercentEncode(context.strUser, "-._~") + "/" +
           PercentEncode(path, "-._~/");
}

// The frame of the classic pages, with CR LF line ends throughout. title and body are inserted as
// they are, so callers must have converted and escaped whatever in them is not fixed markup.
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

// The links to member pages carry the token, because that is how a page says which session it
// belongs to. The Log Out link has none; it just leads to the login page.
std::string Navigation(const MemberPageContext& context) {
    return "<div id=\"nav\"><a href=\"/Members/welcome.jsp?token=" + context.strToken +
           "\">Member Home</a> | <a href=\"" + SiteManagerLink(context.strToken) +
           "\">Site Manager</a> | <a href=\"" + HtmlEscape(PublicUrl(context, "")) +
           "\" target=\"_blank\">View My Site</a> | <a href=\"/login.jsp\">Log Out</a></div>\r\n";
}

// The field names are what the login request is made of. As the button has a name too, a browser
// sends Submit=Login along with username and password.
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

// An empty message gives no markup at all, so page builders can call this without a test. The
// message is plain UTF-8 text; markup in it would be escaped and shown literally.
std::string Message(const std::string& message) {
    return message.empty() ? std::string() : "<p class=\"message\">" + Html(message) + "</p>\r\n";
}

// Formats the time in the server's local time zone. localtime_r fills a buffer of the caller's, so
// threads that build pages at the same time do not share one. If the time cannot be converted, the
// cell stays empty.
std::string Date(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[16] = "";
    if (::localtime_r(&t, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// The site's folders as nested lists, the root first; `folders` come depth first.
// `link` writes one folder's link around its shown name.
std::string
FolderList(const std::vector<std::string>& folders, const std::string& eol,
           const std::function<std::string(const std::string&, const std::string&)>& link) {
    // A list item is left open after its link, because only the next folder shows whether a nested
    // list has to go inside it. For "a/", "a/b/", "c/" the lists open before a and before b; on
    // reaching c, the item of b, the inner list and the item of a are closed.
    std::string html = "<ul>" + eol + "<li>" + link("", "Root");
    // The number of nested lists open inside the root's item. It equals the level of the folder
    // written last, with the root at 0.
    int depth = 0;
    for (const std::string& folder : folders) {
        int level = 0;
        // Folder paths end with '/', so counting slashes gives the level: "a/" is 1 and "a/b/" is
        // 2.
        for (char c : folder)
            level += c == '/';
        // end is the index of the closing '/', so a path must not be empty. For "a/b/" end is 3,
        // the slash before it is found at 1, and the name is the one character from index 2, "b".
        // For "a/" there is no earlier slash and the name starts at 0.
        size_t end = folder.size() - 1;
        size_t start = folder.rfind('/', end - 1);
        std::string name = folder.substr(start == std::string::npos ? 0 : start + 1,
                                         end - (start == std::string::npos ? 0 : start + 1));
        // Opens a single list however far level is ahead, so a parent has to be in `folders`
        // before its children. If "a/b/" came without "a/", more lists would be closed later than
        // were opened.
        if (level > depth) {
            html += eol + "<ul>" + eol;
        } else {
            // The previous folder has no children, so its item ends here. Then one list and the
            // item around it are closed for each level climbed; between siblings the loop does not
            // run.
            html += "</li>" + eol;
            for (; depth > level; --depth)
                html += "</ul>" + eol + "</li>" + eol;
        }
        depth = level;
        html += "<li>" + link(folder, Html(name));
    }
    html += "</li>" + eol;
    // Closes what the last folder left open, down to the root's item; the outermost list is closed
    // by the return.
    for (; depth > 0; --depth)
        html += "</ul>" + eol + "</li>" + eol;
    return html + "</ul>" + eol;
}

// The name that reaches the lambda has been through Html in FolderList already. Escaping it again
// would turn "&amp;" into "&amp;amp;".
std::string FolderTree(const MemberPageContext& context, const std::vector<std::string>& folders) {
    return "<div id=\"folders\">\r\n<h3>Folders</h3>\r\n" +
           FolderList(folders, "\r\n",
                      [&](const std::string& folder, const std::string& shown) {
                          return "<a href=\"" + FolderLink(context.strToken, folder) + "\">" +
                                 shown + "</a>";
                      }) +
           "</div>\r\n";
}

// Needs the name in both forms: entry.strName in UTF-8 to build the addresses, serviceName in the
// page's code page for what is shown and for the checkbox.
std::string FileRow(const MemberPageContext& context, const std::string& folder,
                    const SiteEntry& entry, const std::string& serviceName) {
    // A folder opens in the site manager, and its path gets the '/' at the end that folder paths
    // have here. A file leads to its public address.
    std::string href = entry.bFolder ? FolderLink(context.strToken, folder + entry.strName + "/")
                                     : HtmlEscape(PublicUrl(context, folder + entry.strName));
    std::string size = entry.bFolder ? "-" : std::to_string(entry.nSize);
    // The checkbox holds the bare name for folders as well as files; the '/' after a folder's name
    // is in the shown text alone. The spaces around '=' in the value attribute belong to the mark
    // the client looks for.
    return "<tr class=\"row\"><td><input type=\"checkbox\" name=\"f\" value = \"" +
           CheckboxValue(serviceName) + "\"></td><td><a href=\"" + href + "\">" +
           HtmlEscape(serviceName) + (entry.bFolder ? "/" : "") + "</a></td><td>" +
           Date(entry.nModified) + "</td><td align=\"right\">" + size + "</td></tr>\r\n";
}

// The client cuts the delete link's two fragments out of this script, so between
// "function delfunc" and the end of the document.location statement there is no
// other '/' and no ';'.
std::string DeleteScript(const std::string& token, const std::string& encodedFolder) {
    // encodedFolder must come percent-encoded, with its own slashes as %2F and without a bare
    // quote, or it would break the rule above or end the quoted string. For the root it is empty
    // and the statement joins an empty piece between path and filename. The confirm line has no
    // ';' for the same reason.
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

std::string ClassicLoginPage(const std::string& message) {
    return Page("Member Login", "<h2>Member Login</h2>\r\n" + Message(message) + LoginForm());
}

// Takes no context, since without a valid session there is no token to build links with. The login
// form is on the page itself, so the user can log in again from here.
std::string ClassicSessionExpiredPage() {
    return Page("Session Expired",
                "<h2>Session Expired</h2>\r\n" +
                    Message("Your session has expired or is not valid. Please log in again.") +
                    LoginForm());
}

// The first site manager link on this page is the one in Navigation. It is double-quoted, as the
// client's login needs it to be.
std::string ClassicWelcomePage(const MemberPageContext& context) {
    return Page("Member Home",
                Navigation(context) + "<h2>Welcome, " + Html(context.strUser) +
                    "!</h2>\r\n<ul>\r\n<li><a href=\"" + SiteManagerLink(context.strToken) +
                    "\">Site Manager</a>: upload, rename and delete the files of your "
                    "site.</li>\r\n<li><a href=\"" +
                    HtmlEscape(PublicUrl(context, "")) +
                    "\" target=\"_blank\">View your site</a> as your visitors see it.</li>\r\n"
                    "</ul>\r\n");
}

// Lists one folder with the tree of the whole site beside it. Rows keep the order of entries. A
// folder without rows still gets the table with its head line, and the delete script follows in
// either case.
std::string ClassicSiteManagerPage(const MemberPageContext& context, const std::string& folder,
                                   const std::vector<SiteEntry>& entries,
                                   const std::vector<std::string>& folders,
                                   const std::string& message) {
    std::string shown = "/" + folder;
    // The upload form names the folder in another way than the links do: with a slash in front and
    // none at the end. "docs/sub/" has 9 characters, of which the first 8 are kept, giving
    // "/docs/sub"; the root stays empty, which also keeps the subtraction from wrapping round.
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
    // The hidden dir field stands before the file field. A browser sends the parts of a multipart
    // form in document order, so the folder arrives ahead of the file's content.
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

// context may be null, for an error outside a session. The page then has neither navigation nor a
// link back, because both need the token.
std::string ClassicMemberErrorPage(const MemberPageContext* context, const std::string& message) {
    std::string body = context != nullptr ? Navigation(*context) : std::string();
    body += "<h2>Error</h2>\r\n" + Message(message);
    if (context != nullptr)
        body += "<p><a href=\"" + SiteManagerLink(context->strToken) +
                "\">Back to the Site Manager</a></p>\r\n";
    return Page("Error", body);
}

// folder ends with '/' or is empty for the root, so joining the pieces gives a full path such as
// "/docs/a.txt". The link leads back to the folder that received the file, not to the root.
std::string ClassicUploadDonePage(const MemberPageContext& context, const std::string& folder,
                                  const std::string& name, uint64_t size) {
    return Page("Upload Complete", Navigation(context) +
                                       "<h2>Upload Complete</h2>\r\n<p>The file " +
                                       Html("/" + folder + name) + " (" + std::to_string(size) +
                                       " bytes) was uploaded.</p>\r\n<p><a href=\"" +
                                       FolderLink(context.strToken, folder) +
                                       "\">Back to the Site Manager</a></p>\r\n");
}

// Made for a small window opened from the site manager: it reloads the page that opened it, which
// then lists the new name, and closes itself. Browsers let a script close just those windows that
// a script opened, so elsewhere the sentence in the body stays readable. It does without Page and
// its style sheet.
std::string ClassicRenameDonePage(const std::string& from, const std::string& to) {
    return "<html>\r\n<head>\r\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">\r\n"
           "<title>Rename</title>\r\n"
           "<script language=\"JavaScript\">\r\n"
           "if (window.opener) { window.opener.location.reload(); }\r\n"
           "window.close();\r\n"
           "</script>\r\n</head>\r\n<body>\r\n<p>" +
           Html(from) + " was renamed to " + Html(to) + ".</p>\r\n</body>\r\n</html>\r\n";
}

// Unlike the page for a rename that worked, this one does not close itself, so that the reason can
// be read. Both have the title "Rename"; a client has to look at the body to tell them apart.
std::string ClassicRenameRefusedPage(const std::string& message) {
    return Page("Rename", "<h2>Rename</h2>\r\n" + Message(message) +
                              "<p><a href=\"javascript:window.close()\">Close</a></p>\r\n");
}

// The spare style. Lines are written with '\n'; SparePage ends every other one
// with CR LF, as a page put together by several templates does.

std::string MixedLineEnds(const std::string& text) {
    std::string out;
    // The extra fortieth is an estimate of the '\r's to be added, half a character for a line of
    // twenty. It just saves reallocations; the string grows if it is too small.
    out.reserve(text.size() + text.size() / 40);
    bool crlf = false;
    for (char c : text) {
        if (c == '\n') {
            // The first line end stays a bare '\n', the second becomes CR LF, and so on:
            // "a\nb\nc\n" turns into "a\nb\r\nc\n". The input must hold '\n' alone, since a CR LF
            // in it could end up with two '\r's.
            if (crlf)
                out += '\r';
            crlf = !crlf;
        }
        out += c;
    }
    return out;
}

// The line ends are mixed over the finished page, frame and body together. Adding or removing one
// line therefore swaps the ending of the lines after it, and a piece such as a file row can come
// with either. Body pieces must use '\n' alone and, as in Page, be escaped already.
std::string SparePage(const std::string& title, const std::string& body) {
    return MixedLineEnds("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=gbk>\n"
                         "<title>" +
                         title +
                         "</title>\n"
                         "<link rel='stylesheet' type='text/css' href='/css/members.css'>\n"
                         "</head>\n<body class='members'>\n" +
                         body +
                         "<div class='foot'><!-- page footer -->Member pages</div>\n"
                         "</body>\n</html>\n");
}

std::string SpareMessage(const std::string& message) {
    return message.empty() ? std::string()
                           : "<div class='note'><b>" + Html(message) + "</b></div>\n";
}

// Other spellings than the classic form: upper-case names, values unquoted or single-quoted.
std::string SpareLoginForm() {
    // The action and the names username and password match the classic form, so the same login
    // request works for both. The extra checkbox is sent by a browser only when ticked. The
    // missing end tags of rows and cells are allowed in HTML.
    return "<FORM NAME=login METHOD=post ACTION='/login.jsp'>\n"
           "<TABLE BORDER=0 CELLPADDING=2>\n"
           "<TR><TD>Member name:<TD><INPUT TYPE=text NAME=username SIZE=20 MAXLENGTH=64>\n"
           "<TR><TD>Password:<TD><INPUT SIZE=20 NAME='password' TYPE=password>\n"
           "<TR><TD><TD><INPUT TYPE=checkbox NAME=remember VALUE=1> Remember me\n"
           "<TR><TD><TD><INPUT TYPE=submit NAME=Submit VALUE=Login>\n"
           "</TABLE>\n</FORM>\n";
}

// Folder links relative to the site manager page, single-quoted, '&' as "&amp;".
std::string SpareFolderLink(const std::string& token, const std::string& folder) {
    // A relative address is resolved against the folder of the page that holds it, which is
    // /MembersA/ for the site manager page. A browser reads "&amp;" as '&'; a client that takes
    // the address from the raw text has to decode it.
    return "siteManager.jsp?token=" + token + "&amp;path=" + PercentEncode(ToPage(folder));
}

// Its links are single-quoted, and in one of them target comes before href. That is why the
// welcome page may not start with it.
std::string SpareNavigation(const MemberPageContext& context) {
    return "<!-- member navigation -->\n<div class='nav'><a href='/Members/welcome.jsp?token=" +
           context.strToken + "'>Home</a> &middot; <a href='" + SiteManagerLink(context.strToken) +
           "'>Site Manager</a> &middot; <a target='_blank' href='" +
           HtmlEscape(PublicUrl(context, "")) +
           "'>My Site</a> &middot; <a href='/login.jsp'>Log Out</a></div>\n";
}

std::string SpareLoginPage(const std::string& message) {
    return SparePage("Login", "<H1>Log in</H1>\n" + SpareMessage(message) + SpareLoginForm());
}

std::string SpareSessionExpiredPage() {
    return SparePage("Please log in", "<H1>Please log in</H1>\n" +
                                          SpareMessage("Your session is over. Log in again.") +
                                          SpareLoginForm());
}

// The first site manager link stays double-quoted: the client's login ends it at '"'.
std::string SpareWelcomePage(const MemberPageContext& context) {
    // The navigation comes after the welcome block, where the classic page has it first: its
    // single-quoted site manager link would otherwise be the first one found. The "Root folder"
    // link shows another form of the address, with an empty path field.
    return SparePage("Members",
                     "<div class='welcome'>\n<h1>Hello " + Html(context.strUser) +
                         "</h1>\n<p><a class='go' href=\"" + SiteManagerLink(context.strToken) +
                         "\">Manage your files</a></p>\n</div>\n" + SpareNavigation(context) +
                         "<ul class='more'>\n<li><a href='" + SiteManagerLink(context.strToken) +
                         "&amp;path='>Root folder</a></li>\n"
                         "<li><a target='_blank' href='" +
                         HtmlEscape(PublicUrl(context, "")) + "'>Your site</a></li>\n</ul>\n");
}

// The checkbox mark must stay as it is and the value last in the tag; the
// other attributes and cells are free.
std::string SpareFileRow(const MemberPageContext& context, const std::string& folder,
                         const SiteEntry& entry, const std::string& serviceName) {
    // Same targets as in FileRow, but folder links take the relative form. For a folder the size
    // cell holds a blank instead of '-', and no '/' follows the name, so the class of the row is
    // the plainest sign of a folder.
    std::string href = entry.bFolder
                           ? SpareFolderLink(context.strToken, folder + entry.strName + "/")
                           : HtmlEscape(PublicUrl(context, folder + entry.strName));
    std::string size = entry.bFolder ? "&nbsp;" : std::to_string(entry.nSize);
    // The checkbox keeps the double quotes and the spaces around '=' of the classic row, although
    // the attributes around it use single quotes.
    return "<tr class='" + std::string(entry.bFolder ? "dir" : "file") +
           "'>\n <td class='pick'><input type=\"checkbox\" class='pick' name='f' value = \"" +
           CheckboxValue(serviceName) + "\"></td>\n <td class='name'><a " +
           (entry.bFolder ? "" : "target='_blank' ") + "href='" + href + "'>" +
           HtmlEscape(serviceName) + "</a></td>\n <td class='date' nowrap>" +
           Date(entry.nModified) + "</td>\n <td class='size' align='right'>" + size +
           "</td>\n</tr>\n";
}

// The statement keeps what the client cuts its fragments by: a quoted path up to
// the folder first, pieces joined with '+', a last piece that starts with '&',
// and no ';' before its end; the query's fields are in another order.
std::string SpareDeleteScript(const std::string& token, const std::string& encodedFolder) {
    // The folder sits in a variable, so the statement itself holds the name folder in place of the
    // path; a client has to take the path from elsewhere. The ';' after that variable does no
    // harm, because it stands before "function delfunc" and outside the stretch that is cut.
    // encodedFolder must not contain a bare quote, as in DeleteScript.
    return "<!-- delete one file -->\n<script type='text/javascript'>\n"
           "var folder = '" +
           encodedFolder +
           "';\n"
           "function delfunc(name) {\n"
           "  if (!confirm('Really delete ' + name + '?')) return false;\n"
           "  document.location = '/MembersA/siteManager.jsp?token=" +
           token +
           "&action=delete&section=file&path=' + folder + '&filename=' + name + "
           "'&from=sm&next=refresh';\n"
           "  return true;\n"
           "}\n"
           "</script>\n";
}

std::string SpareSiteManagerPage(const MemberPageContext& context, const std::string& folder,
                                 const std::vector<SiteEntry>& entries,
                                 const std::vector<std::string>& folders,
                                 const std::string& message) {
    std::string rows;
    // Counts the rows written, not the entries. The rows are built first because this number
    // appears above them and decides whether there is a table: a folder whose names all fail the
    // conversion counts as empty.
    size_t shown = 0;
    for (const SiteEntry& entry : entries) {
        std::string serviceName;
        if (!Utf8ToService(entry.strName, serviceName))
            continue;
        rows += SpareFileRow(context, folder, entry, serviceName);
        ++shown;
    }
    // The listing is set between two small tables with cells of their own, one of them with the
    // class "size" that file rows use too. A client that takes table cells by position or class
    // alone would pick up text that belongs to no file.
    std::string body =
        SpareNavigation(context) + "<div class='tree'>\n<!-- the site's folders -->\n" +
        FolderList(folders, "\n",
                   [&](const std::string& linked, const std::string& name) {
                       return "<a class='folder' href='" +
                              SpareFolderLink(context.strToken, linked) + "'>" + name + "</a>";
                   }) +
        "</div>\n" + SpareMessage(message);
    // An empty folder's page has no table at all, only the script.
    if (shown > 0)
        body += "<table class='where' width='100%'><tr><td class='path'>Folder " +
                Html("/" + folder) + "</td><td class='count' align='right'>" +
                std::to_string(shown) +
                " items</td></tr></table>\n"
                "<div class='listing'>\n<!-- files: pick, name, modified, size -->\n"
                "<table width='100%' class='files' cellspacing='0'>\n"
                "<tr class='head'><th>&nbsp;</th><th>Name</th><th>Modified</th>"
                "<th align='right'>Size</th></tr>\n" +
                rows +
                "</table>\n</div>\n"
                "<table class='legend'><tr><td class='hint'>Tick files to delete them.</td>"
                "<td class='size' align='right'>&nbsp;</td></tr></table>\n";
    else
        body += "<div class='empty'>This folder is empty.</div>\n";
    // Added for an empty folder as well, so the delete statement can be read from the page
    // whatever the folder holds.
    body += SpareDeleteScript(context.strToken, PercentEncode(ToPage(folder)));
    return SparePage("Site Manager", body);
}

// As in the classic page, a null context leaves out the navigation and the link back, which need
// the token.
std::string SpareMemberErrorPage(const MemberPageContext* context, const std::string& message) {
    std::string body = context != nullptr ? SpareNavigation(*context) : std::string();
    body += "<h1>Something went wrong</h1>\n" + SpareMessage(message);
    if (context != nullptr)
        body +=
            "<p><a href='" + SiteManagerLink(context->strToken) + "'>Back to your files</a></p>\n";
    return SparePage("Error", body);
}

std::string SpareUploadDonePage(const MemberPageContext& context, const std::string& folder,
                                const std::string& name, uint64_t size) {
    return SparePage("Uploaded", SpareNavigation(context) + "<h1>Uploaded</h1>\n<p>" +
                                     Html("/" + folder + name) + ": " + std::to_string(size) +
                                     " bytes.</p>\n<p><a href='" +
                                     SpareFolderLink(context.strToken, folder) +
                                     "'>Back</a></p>\n");
}

// Calls MixedLineEnds itself because it goes round SparePage: this short page has no style sheet
// link and no footer, but its line ends alternate like the rest. It reloads the opener and closes
// itself as the classic one does.
std::string SpareRenameDonePage(const std::string& from, const std::string& to) {
    return MixedLineEnds("<html>\n<head>\n<meta charset=gbk>\n<title>Renamed</title>\n"
                         "<script type='text/javascript'>\n"
                         "if (window.opener) window.opener.location.reload();\n"
                         "window.close();\n</script>\n</head>\n<body>\n<p>" +
                         Html(from) + " is now " + Html(to) + "</p>\n</body>\n</html>\n");
}

// Stays open until the user closes it. Its title is "Rename", whereas the page for a rename that
// worked is titled "Renamed".
std::string SpareRenameRefusedPage(const std::string& message) {
    return SparePage("Rename", "<h1>Not renamed</h1>\n" + SpareMessage(message) +
                                   "<p><a href='javascript:window.close()'>Close</a></p>\n");
}

} // namespace

// Escapes just the two characters that would end the value or the tag for a reader of the raw
// text: a"b becomes a&quot;b, while a&b stays as it is. Both lie below 0x40, so going byte by byte
// cannot take the second half of a two-byte GBK character for one of them. The name must be in the
// page's code page already.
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

// The style is a parameter of its own because there is no session context before the login. Here
// and below, a style other than Spare gives the classic page.
std::string LoginPage(PageStyle style, const std::string& message) {
    return style == PageStyle::Spare ? SpareLoginPage(message) : ClassicLoginPage(message);
}

std::string SessionExpiredPage(PageStyle style) {
    return style == PageStyle::Spare ? SpareSessionExpiredPage() : ClassicSessionExpiredPage();
}

std::string WelcomePage(const MemberPageContext& context) {
    return context.eStyle == PageStyle::Spare ? SpareWelcomePage(context)
                                              : ClassicWelcomePage(context);
}

// folder must be empty for the root or end with '/', and folders must come depth first with
// parents before their children; FolderList relies on both. Entries whose names cannot be written
// in the page's code page are left out in both styles.
std::string SiteManagerPage(const MemberPageContext& context, const std::string& folder,
                            const std::vector<SiteEntry>& entries,
                            const std::vector<std::string>& folders, const std::string& message) {
    return context.eStyle == PageStyle::Spare
               ? SpareSiteManagerPage(context, folder, entries, folders, message)
               : ClassicSiteManagerPage(context, folder, entries, folders, message);
}

// The style comes separately because context may be null. When there is a context, its own eStyle
// is not looked at here, so the caller has to pass the style it wants.
std::string MemberErrorPage(PageStyle style, const MemberPageContext* context,
                            const std::string& message) {
    return style == PageStyle::Spare ? SpareMemberErrorPage(context, message)
                                     : ClassicMemberErrorPage(context, message);
}

// name is the bare file name and folder its path with the '/' at the end; the builders join them
// without adding a separator. size is shown in bytes as given.
std::string UploadDonePage(const MemberPageContext& context, const std::string& folder,
                           const std::string& name, uint64_t size) {
    return context.eStyle == PageStyle::Spare ? SpareUploadDonePage(context, folder, name, size)
                                              : ClassicUploadDonePage(context, folder, name, size);
}

// from and to are UTF-8 and are converted and escaped by the builders, so they are passed as plain
// names. No context is needed, since the page has no links with a token.
std::string RenameDonePage(PageStyle style, const std::string& from, const std::string& to) {
    return style == PageStyle::Spare ? SpareRenameDonePage(from, to)
                                     : ClassicRenameDonePage(from, to);
}

// message is plain UTF-8 text for the user; an empty one leaves the page with just its heading and
// the Close link.
std::string RenameRefusedPage(PageStyle style, const std::string& message) {
    return style == PageStyle::Spare ? SpareRenameRefusedPage(message)
                                     : ClassicRenameRefusedPage(message);
}
