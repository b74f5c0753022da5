// The emulation's pages as served: the login, the member pages and the public site.

#include "tools/emulator/EmulatorImpl.h"

#include "platform/FileAccess.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}

const char* PublicContentType(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"htm", "text/html"},
        {"html", "text/html"},
        {"css", "text/css"},
        {"txt", "text/plain"},
        {"js", "application/javascript"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"svg", "image/svg+xml"},
        {"xml", "text/xml"},
        {"pdf", "application/pdf"},
        {"zip", "application/x-zip-compressed"},
        {"swf", "application/x-shockwave-flash"},
        {"mp3", "audio/mpeg"},
    };
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "application/octet-stream";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, type] : kTypes) {
        if (ext == name)
            return type;
    }
    return "application/octet-stream";
}

} // namespace

std::string CServiceEmulator::CImpl::NewSession(std::string& cookie) {
    std::string token = RandomHex(32);
    cookie = RandomHex(32);
    std::transform(cookie.begin(), cookie.end(), cookie.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_arrSessions.emplace_back(token, cookie);
    if (m_arrSessions.size() > kSessionsKept)
        m_arrSessions.pop_front();
    return token;
}

bool CServiceEmulator::CImpl::HasToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return std::any_of(m_arrSessions.begin(), m_arrSessions.end(),
                       [&](const auto& session) { return session.first == token; });
}

bool CServiceEmulator::CImpl::CheckSession(const httplib::Request& req, const FormFields& query,
                                           std::string& token) {
    const std::string* given = FindField(query, "token");
    if (given == nullptr || given->empty())
        return false;
    std::vector<std::string> cookies;
    size_t count = req.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        std::string header = req.get_header_value("Cookie", i);
        size_t start = 0;
        while (start < header.size()) {
            size_t end = header.find(';', start);
            std::string item = header.substr(start, end == std::string::npos ? end : end - start);
            size_t first = item.find_first_not_of(' ');
            if (first != std::string::npos && item.compare(first, 11, "JSESSIONID=") == 0)
                cookies.push_back(item.substr(first + 11));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    for (const auto& [knownToken, knownCookie] : m_arrSessions) {
        if (knownToken == *given &&
            std::find(cookies.begin(), cookies.end(), knownCookie) != cookies.end()) {
            token = knownToken;
            return true;
        }
    }
    return false;
}

MemberPageContext CServiceEmulator::CImpl::Context(const std::string& token) const {
    return MemberPageContext{token, m_options.strUser, m_strPublicSite, Style()};
}

void CServiceEmulator::CImpl::Answer(const httplib::Request& req, httplib::Response& res,
                                     std::string page) const {
    // A cut body needs a declared length to be seen as cut, so that fault keeps one.
    int exchange = ExchangeOf(EmulatorRequest{req.method, req.target, {}});
    bool cut = exchange >= 0 && m_arrFaults[exchange].load() == EmulatorFault::CutBody;
    if (Style() != PageStyle::Spare || cut) {
        res.set_content(std::move(page), kHtml);
        return;
    }
    // No Content-Length: the answer ends when the connection closes.
    auto body = std::make_shared<std::string>(std::move(page));
    res.set_content_provider(kSpareHtml, [body](size_t offset, httplib::DataSink& sink) {
        constexpr size_t kPiece = 16 * 1024;
        if (offset >= body->size()) {
            sink.done();
            return true;
        }
        return sink.write(body->data() + offset, std::min(kPiece, body->size() - offset));
    });
}

void CServiceEmulator::CImpl::Drain(const httplib::Request& req,
                                    const httplib::ContentReader& reader) {
    auto ignore = [](const char*, size_t) { return true; };
    if (req.is_multipart_form_data())
        reader([](const httplib::MultipartFormData&) { return true; }, ignore);
    else
        reader(ignore);
}

void CServiceEmulator::CImpl::HandleGet(const httplib::Request& req, httplib::Response& res) {
    std::string path;
    std::string rawQuery;
    SplitTarget(req.target, path, rawQuery);
    FormFields query = ParseFormFields(rawQuery);
    if (StartsWith(path, kControlPrefix)) {
        HandleControl(req, res, path, query);
    } else if (path == "/login.jsp") {
        Answer(req, res, LoginPage(Style(), ""));
    } else if (path == "/Members/welcome.jsp") {
        // The token alone opens the home page; the client sends no cookie here.
        const std::string* token = FindField(query, "token");
        if (token != nullptr && HasToken(*token))
            Answer(req, res, WelcomePage(Context(*token)));
        else
            Answer(req, res, SessionExpiredPage(Style()));
    } else if (path == "/MembersA/siteManager.jsp") {
        HandleSiteManager(req, res, query);
    } else {
        HandlePublic(path, res);
    }
}

void CServiceEmulator::CImpl::HandlePost(const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
    std::string path;
    std::string rawQuery;
    SplitTarget(req.target, path, rawQuery);
    FormFields query = ParseFormFields(rawQuery);
    if (path == "/login.jsp") {
        HandleLogin(req, res, reader);
    } else if (path == "/Members/processUpload.jsp") {
        HandleUpload(req, res, reader, query);
    } else if (StartsWith(path, kControlPrefix)) {
        Drain(req, reader);
        HandleControl(req, res, path, query);
    } else {
        Drain(req, reader);
        res.status = 404;
        Answer(req, res, MemberErrorPage(Style(), nullptr, "There is no such page."));
    }
}

void CServiceEmulator::CImpl::HandleLogin(const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
    std::string body;
    bool tooLong = false;
    // The form comes url-encoded; any other body holds no name and password.
    if (req.is_multipart_form_data()) {
        Drain(req, reader);
    } else if (!reader([&](const char* data, size_t size) {
                   tooLong = tooLong || body.size() + size > kFormMax;
                   if (!tooLong)
                       body.append(data, size);
                   return true;
               })) {
        return; // the client went away
    }
    if (tooLong)
        body.clear();
    FormFields fields = ParseFormFields(body);
    const std::string* name = FindField(fields, "username");
    const std::string* password = FindField(fields, "password");
    std::string nameUtf8;
    std::string passwordUtf8;
    bool converted = name != nullptr && password != nullptr &&
                     ServiceToUtf8Strict(*name, nameUtf8) &&
                     ServiceToUtf8Strict(*password, passwordUtf8);
    // The password is compared in constant time, and also when the name is wrong.
    bool passwordGood = ConstantTimeEquals(passwordUtf8, m_options.strPassword);
    bool good = converted && nameUtf8 == m_options.strUser && passwordGood;
    if (!good) {
        Answer(req, res,
               LoginPage(Style(), "The member name or the password is wrong. Please check both "
                                  "and try again."));
        return;
    }
    std::string cookie;
    std::string token = NewSession(cookie);
    res.status = 302;
    bool spare = Style() == PageStyle::Spare;
    res.set_header("Set-Cookie2",
                   "JSESSIONID=" + cookie +
                       (spare ? "; Path=\"/\"; Version=\"1\"" : ";Version=1;Path=/"));
    // For browsers, which no longer take Set-Cookie2.
    res.set_header("Set-Cookie", "JSESSIONID=" + cookie + "; Path=/");
    std::string redirectHost;
    {
        std::lock_guard<std::mutex> lock(m_redirectMutex);
        redirectHost = m_strRedirectHost.empty() ? m_strHostPort : m_strRedirectHost;
    }
    res.set_header("Location", "http://" + redirectHost + "/Members/welcome.jsp?token=" + token +
                                   "&from=login");
    Answer(req, res,
           spare ? "<p>Moved <a href='/Members/welcome.jsp?token=" + token +
                       "&amp;from=login'>here</a>.\n"
                 : "<html><body><a href=\"/Members/welcome.jsp?token=" + token +
                       "&amp;from=login\">Continue</a></body></html>\r\n");
}

void CServiceEmulator::CImpl::ShowFolder(const httplib::Request& req, httplib::Response& res,
                                         const MemberPageContext& context,
                                         const std::string& folder, const std::string& message) {
    std::vector<SiteEntry> entries;
    if (std::string error = m_site.List(folder, entries); !error.empty()) {
        Answer(req, res, MemberErrorPage(context.eStyle, &context, error));
        return;
    }
    Answer(req, res, SiteManagerPage(context, folder, entries, m_site.AllFolders(), message));
}

void CServiceEmulator::CImpl::HandleSiteManager(const httplib::Request& req, httplib::Response& res,
                                                const FormFields& query) {
    std::string token;
    if (!CheckSession(req, query, token)) {
        Answer(req, res, SessionExpiredPage(Style()));
        return;
    }
    MemberPageContext context = Context(token);
    auto decode = [&](const char* field, std::string& utf8) {
        const std::string* raw = FindField(query, field);
        if (raw == nullptr || ServiceToUtf8Strict(*raw, utf8))
            return true;
        Answer(req, res,
               MemberErrorPage(context.eStyle, &context,
                               std::string("The value of \"") + field +
                                   "\" is not text of the service's code page."));
        return false;
    };
    const std::string* section = FindField(query, "section");
    const std::string* action = FindField(query, "action");
    bool fileAction = section != nullptr && *section == "file" && action != nullptr;

    if (fileAction && *action == "rename") {
        std::string from;
        std::string to;
        if (!decode("original", from) || !decode("filename", to))
            return;
        // Both paths run from the site root, so each starts with the one '/'.
        if (from.empty() || from[0] != '/' || to.empty() || to[0] != '/') {
            Answer(req, res,
                   RenameRefusedPage(context.eStyle,
                                     "Both paths must start at the site root with '/'."));
            return;
        }
        std::string error = m_site.Rename(from.substr(1), to.substr(1));
        Answer(req, res,
               error.empty() ? RenameDonePage(context.eStyle, from, to)
                             : RenameRefusedPage(context.eStyle, error));
        return;
    }

    std::string folder;
    if (!decode("path", folder))
        return;
    std::string absFolder;
    if (std::string error = m_site.ResolveFolder(folder, absFolder); !error.empty()) {
        Answer(req, res, MemberErrorPage(context.eStyle, &context, error));
        return;
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';

    std::string message;
    if (fileAction && *action == "delete") {
        std::string name;
        if (!decode("filename", name))
            return;
        if (!CEmulatorSite::IsAllowedName(name)) {
            Answer(req, res,
                   MemberErrorPage(context.eStyle, &context,
                                   "The name \"" + name + "\" is not allowed."));
            return;
        }
        if (m_arrFaults[static_cast<int>(EmulatorExchange::Delete)].load() !=
            EmulatorFault::NoStore)
            message = m_site.Delete(folder, name);
        if (message.empty())
            message = "\"" + name + "\" was deleted.";
    }
    ShowFolder(req, res, context, folder, message);
}

void CServiceEmulator::CImpl::HandleUpload(const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& reader,
                                           const FormFields& query) {
    std::string token;
    if (!CheckSession(req, query, token)) {
        Drain(req, reader);
        Answer(req, res, SessionExpiredPage(Style()));
        return;
    }
    MemberPageContext context = Context(token);
    if (!req.is_multipart_form_data()) {
        Drain(req, reader);
        Answer(req, res,
               MemberErrorPage(context.eStyle, &context, "The upload is not a multipart form."));
        return;
    }

    enum class Part { Other, Dir, File };
    Part part = Part::Other;
    bool haveDir = false;
    bool haveFile = false;
    std::string dirValue;
    std::string folder;
    std::string name;
    std::string error;
    CSiteUpload upload;
    auto nextDue = Clock::now();

    auto onHeader = [&](const httplib::MultipartFormData& field) {
        part = Part::Other;
        if (field.name == "dir" && !haveDir) {
            haveDir = true;
            part = Part::Dir;
        } else if (field.name == "filecontent" && !haveFile && error.empty()) {
            haveFile = true;
            error = haveDir ? BeginUpload(dirValue, field.filename, upload, folder, name)
                            : "The folder field must come before the file.";
            if (error.empty())
                part = Part::File;
        }
        return true;
    };
    auto onData = [&](const char* data, size_t size) {
        if (int64_t rate = m_nUploadBytesPerSecond.load(); rate > 0) {
            nextDue = std::max(nextDue, Clock::now()) +
                      std::chrono::microseconds(static_cast<int64_t>(size) * 1000000 / rate);
            if (!WaitUntil(nextDue))
                return false;
        }
        if (part == Part::Dir) {
            if (dirValue.size() + size > kDirFieldMax) {
                error = "The folder field is too long.";
                part = Part::Other;
            } else {
                dirValue.append(data, size);
            }
        } else if (part == Part::File && !upload.Write(data, size)) {
            error = "The file \"" + name + "\" cannot be stored: " + std::strerror(errno) + ".";
            upload.Abandon();
            part = Part::Other;
        }
        return true;
    };

    if (!reader(onHeader, onData)) {
        upload.Abandon();
        res.status = 400;
        Answer(req, res,
               MemberErrorPage(context.eStyle, &context, "The upload did not arrive whole."));
        return;
    }
    if (error.empty() && !upload.IsOpen())
        error = "No file was sent.";
    const bool bStore =
        m_arrFaults[static_cast<int>(EmulatorExchange::Upload)].load() != EmulatorFault::NoStore;
    if (error.empty() && !bStore) {
        // Says it was kept, and keeps nothing.
        const uint64_t size = upload.Size();
        upload.Abandon();
        res.set_content(UploadDonePage(context, folder, name, size), kHtml);
        return;
    }
    if (error.empty())
        error = upload.Commit();
    if (!error.empty()) {
        upload.Abandon();
        Answer(req, res, MemberErrorPage(context.eStyle, &context, error));
        return;
    }
    Answer(req, res, UploadDonePage(context, folder, name, upload.Size()));
}

std::string CServiceEmulator::CImpl::BeginUpload(const std::string& dirValue,
                                                 const std::string& fileName, CSiteUpload& upload,
                                                 std::string& folder, std::string& name) {
    std::string dirUtf8;
    std::string pathUtf8;
    if (!ServiceToUtf8Strict(dirValue, dirUtf8) || !ServiceToUtf8Strict(fileName, pathUtf8))
        return "The folder or the file name is not text of the service's code page.";
    // Cut only once decoded: the second byte of a GBK character can be a backslash.
    name = pathUtf8.substr(pathUtf8.find_last_of("\\/") + 1);
    if (name.empty())
        return "No file was chosen.";
    // The form gives "" for the root, else "/img" or "/a/b".
    folder = !dirUtf8.empty() && dirUtf8[0] == '/' ? dirUtf8.substr(1) : dirUtf8;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return upload.Begin(m_site, folder, name);
}

void CServiceEmulator::CImpl::HandlePublic(const std::string& path, httplib::Response& res) {
    auto notFound = [&res] {
        res.status = 404;
        res.set_content("<html><head><title>Not Found</title></head><body><h2>Not Found</h2>"
                        "<p>There is no such page on this site.</p></body></html>\r\n",
                        "text/html");
    };
    if (path == "/") {
        res.set_content("<html><head><title>Service emulation</title></head><body><p><a "
                        "href=\"/login.jsp\">Member login</a></p></body></html>\r\n",
                        "text/html");
        return;
    }
    // "/NAME/PATH", percent-encoded UTF-8 as a browser sends it.
    size_t slash = path.find('/', 1);
    std::string user =
        PercentDecode(path.substr(1, slash == std::string::npos ? slash : slash - 1), false);
    std::string file =
        slash == std::string::npos ? std::string() : PercentDecode(path.substr(slash + 1), false);
    std::string checked;
    std::string absPath;
    if (user != m_options.strUser || !Utf8ToService(file, checked) ||
        !m_site.ResolvePublicFile(file, absPath))
        return notFound();
    const int fd = OpenFileForReading(absPath);
    int64_t size = 0;
    timespec modified{};
    if (fd < 0 || !ReadFileStamp(fd, size, modified)) {
        if (fd >= 0)
            CloseFile(fd);
        return notFound();
    }
    res.set_content_provider(
        static_cast<size_t>(size), PublicContentType(absPath),
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            const int64_t got =
                ReadFileAt(fd, buffer, std::min(length, sizeof buffer), int64_t(offset));
            return got > 0 && sink.write(buffer, static_cast<size_t>(got));
        },
        [fd](bool) { CloseFile(fd); });
}
