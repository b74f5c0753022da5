#include "site/SiteManager.h"

#include "platform/LocalFileHandle.h"
#include "site/UploadName.h"

#include "net/BlockingSocketException.h"
#include "net/Multipart.h"
#include "net/SocketApi.h"
#include "platform/FileAccess.h"
#include "platform/ServiceAddresses.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/FileRequestBody.h"
#include "site/HtmlTag.h"
#include "site/ListingParser.h"
#include "site/ServiceHost.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

// Every request presents itself as the browser the service's pages were made for.
const std::string kHeaderBlock =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
    "Pragma: no-cache\r\n";

// The text up to the first of `stops` (or to the end).
std::string CutAtAny(const std::string& text, size_t start, const char* stops) {
    if (start >= text.size())
        return std::string();
    size_t end = text.find_first_of(stops, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A page is at most this long: a longer answer is no page of the service, and
// would only take the memory.
constexpr int64_t kMaxPageBytes = 64 * 1024 * 1024;

// Holds the page limit for one of the site's own exchanges; the socket also
// serves other callers, whose answers may be larger.
class CPageLimit {
public:
    explicit CPageLimit(CHttpBlockingSocket& socket)
        : m_socket(socket), m_nBefore(socket.m_nMaxBodyBytes) {
        socket.m_nMaxBodyBytes = kMaxPageBytes;
    }
    ~CPageLimit() { m_socket.m_nMaxBodyBytes = m_nBefore; }
    CPageLimit(const CPageLimit&) = delete;
    CPageLimit& operator=(const CPageLimit&) = delete;

private:
    CHttpBlockingSocket& m_socket;
    int64_t m_nBefore;
};

// The two time-outs of the transport, and any other it may add.
std::string ExplainTimeout(const std::string& text) {
    if (text.find("Send") != std::string::npos)
        return Translate("发送超时：服务器或代理服务器在规定的时间内没有收下数据。"
                         "请检查网络连接，或把超时设长一些（窗口里在“参数设置”的“超时”，"
                         "命令行用 --timeout）。");
    return Translate("等待回应超时：服务器或代理服务器在规定的时间内没有回应。"
                     "请检查网络连接，或把超时设长一些（窗口里在“参数设置”的“超时”，"
                     "命令行用 --timeout）。");
}

// A user-facing explanation of a transport failure that carries no system error.
std::string ExplainTransportText(const std::string& text) {
    static const std::pair<const char*, const char*> kTexts[] = {
        {"Response Too Large",
         TR_NOOP("服务器的回应超过了 64 MB，这不是服务的页面。请检查服务器地址和代理设置。")},
        {"GetHostByName", TR_NOOP("找不到服务器的主机名，请检查网络连接和服务器地址")},
        {"Connect Failed", TR_NOOP("无法连接到服务器或代理服务器")},
        {"ReadHeaderLine", TR_NOOP("服务器的回应不完整")},
        {"Request Failed", TR_NOOP("代理服务器拒绝了连接请求")},
        {"Auth Failed", TR_NOOP("代理服务器不接受用户名或密码，请检查代理设置")},
        {"Auth Type Unknown", TR_NOOP("代理服务器要求一种不支持的认证方式")},
        {"Auth Required",
         TR_NOOP(
             "代理服务器要求用户名和密码，但没有给出。请在“参数设置”的“代理服务器设置”中"
             "填写用户名和密码（命令行用 --proxy-user，密码用 --proxy-password-stdin 或环境变量 "
             "SITEDOCK_PROXY_PASSWORD）")},
        {"Response Incomplete", TR_NOOP("服务器的回应比它声明的长度短，连接中途断开了")},
        {"Request text holds a line break or NUL",
         TR_NOOP("请求中含有换行符或空字节，没有发送。请检查文件夹名、文件名和设置中的文字")},
        {"SOCKS5 user name and password must each be at most 255 bytes",
         TR_NOOP("SOCKS5 代理的用户名和密码各自不能超过 255 个字节，请在“参数设置”中修改")},
    };
    for (const auto& [known, explanation] : kTexts)
        if (text == known)
            return Translate(explanation);
    return text;
}

// What failed and why, in one sentence.
std::string Failed(const std::string& what, const std::string& cause) {
    return TranslateWith("%1：%2", {what, cause});
}

} // namespace

bool TakeLoginRedirect(const std::string& headers, std::string& cookieLine, std::string& redirect) {
    // Only the first item of Set-Cookie2 is kept; a line end also ends it, so
    // no following header can slip into the cookie line.
    size_t cookieAt = headers.find("Set-Cookie2:");
    std::string cookie =
        cookieAt == std::string::npos ? std::string() : CutAtAny(headers, cookieAt + 13, ";\r\n");
    // The value must start with "http://" after one blank (a shorter one would
    // make the fixed skip run into the next header); a bare LF ends it as well
    // as CR LF, so the next header cannot reach the request line.
    size_t locationAt = headers.find("Location:");
    std::string location;
    if (locationAt != std::string::npos && headers.compare(locationAt + 9, 8, " http://") == 0)
        location = CutAtAny(headers, locationAt + 17, "\r\n");
    if (cookie.empty() || location.empty())
        return false;
    std::string address = "http://" + location;
    address.resize(std::min(address.size(), address.find('&')));
    if (address.size() == 7)
        return false; // no host to follow
    cookieLine = "Cookie: " + cookie + "\r\n";
    redirect = address;
    return true;
}

bool TakeSiteManagerLink(const std::string& page, std::string& link, std::string& token) {
    // The link ends at its closing quote, whichever quote the page used, or
    // where an unquoted value ends; "&amp;" is the '&' a browser would send.
    size_t linkAt = page.find("/MembersA/siteManager.jsp?");
    size_t linkEnd =
        linkAt == std::string::npos ? linkAt : page.find_first_of("\"'<> \t\r\n", linkAt);
    if (linkEnd == std::string::npos)
        return false;
    link = DecodeAmpersands(std::string_view(page).substr(linkAt, linkEnd - linkAt));
    size_t tokenAt = link.find("token=");
    if (tokenAt == std::string::npos)
        return false;
    token = link.substr(tokenAt);
    return true;
}

void UploadProgressCallback(int64_t bytesSent, int64_t /*ignored*/, void* context) {
    auto* target = static_cast<UploadProgressTarget*>(context);
    if (target == nullptr)
        return;
    int64_t total = target->nTotal;
    int percent = 100;
    if (total > 0) {
        // Split so that no product overflows, whatever the file's size.
        int64_t whole = bytesSent / total;
        int64_t part = (bytesSent % total) * 100 / total;
        percent = whole >= 1 ? 100 : static_cast<int>(part);
    }
    target->nBytesSent.store(bytesSent, std::memory_order_relaxed);
    target->nPercent.store(std::clamp(percent, 0, 100), std::memory_order_relaxed);
}

CSiteManager::CSiteManager(ISiteErrorReporter& reporter)
    : m_reporter(reporter), m_strMemberHost(kDefaultMemberHost) {}

CSiteManager::~CSiteManager() = default;

void CSiteManager::ReportSocketError(const CBlockingSocketException& e, const std::string& what) {
    ReportError(SocketErrorText(e, what));
}

std::string CSiteManager::SocketErrorText(const CBlockingSocketException& e,
                                          const std::string& what) const {
    std::string detail;
    if (e.m_nErrorCode == sockapi::kAborted && m_socket.WasAborted())
        // The user's own abort, not the system's "connection aborted".
        detail = Translate("已按要求中止。");
    else if (e.m_strText.find("timeout") != std::string::npos)
        detail = ExplainTimeout(e.m_strText);
    else if (e.m_nErrorCode != 0)
        detail = sockapi::ErrorText(e.m_nErrorCode);
    else
        detail = ExplainTransportText(e.m_strText);
    // Through a proxy, the user must know which of the two failed.
    if (!e.m_strProxy.empty())
        detail = TranslateWith("代理服务器 %1 出错：%2", {e.m_strProxy, detail});
    return Failed(what, detail);
}

std::string CSiteManager::AnswerFault(const std::string& page, bool loginPageExpected) const {
    const int status = m_socket.GetStatusCode();
    const std::string code = std::to_string(status);
    if (status < 100 || status > 599)
        return Translate("收到的回应不是网页服务器的回应。请检查服务器地址和代理设置。");
    if (m_socket.ThroughHttpProxy()) {
        // A service that logs in by form never asks for HTTP credentials, so
        // these come from the proxy (tinyproxy answers 401 to wrong ones).
        if (status == 407 || status == 401)
            return TranslateWith("代理服务器拒绝了请求（HTTP %1）：它要求代理用户名和密码，"
                                 "或者不接受所给的。请在“参数设置”中检查代理用户名和密码。",
                                 {code});
        if (status == 502 || status == 503 || status == 504)
            return TranslateWith("代理服务器没能从服务得到回应（HTTP %1）。"
                                 "请检查代理设置和代理服务器的网络连接，稍后再试。",
                                 {code});
        if (status >= 400)
            return TranslateWith(
                "代理服务器或服务回答了错误（HTTP %1）。请检查代理设置，稍后再试。", {code});
    }
    if (status >= 400)
        return TranslateWith("服务回答了错误（HTTP %1）。请稍后再试。", {code});
    // The log-in form is what the service answers in place of a member page
    // once the session has expired.
    if (!loginPageExpected && HoldsLoginForm(page))
        return Translate("会话已过期：请刷新目录以重新登录。");
    return std::string();
}

bool CSiteManager::Confirms(const std::string& page, const std::string& what,
                            bool loginPageExpected) {
    std::string fault = AnswerFault(page, loginPageExpected);
    if (!fault.empty())
        ReportError(Failed(what, fault));
    return fault.empty();
}

void CSiteManager::PauseOrAbort(std::chrono::milliseconds duration) {
    // An abort during the login's waits ends the login as an abort of its exchange would.
    if (!m_socket.Pause(duration))
        throw CBlockingSocketException("Connect Failed", sockapi::kAborted);
}

bool CSiteManager::RefuseBeforeListing(const std::string& what) {
    if (!m_strHost.empty() && !m_strToken.empty())
        return false;
    ReportError(Failed(what, Translate("还没有列出过服务器上的文件夹。请先刷新目录。")));
    return true;
}

bool CSiteManager::Login() {
    const std::string what = TranslateWith("登录 %1 失败", {m_strMemberHost});
    const std::string failedCredentials =
        Failed(what, Translate("服务没有接受登录名或密码。请在“参数设置”中检查登录名和密码；"
                               "如果它们没有错，服务的页面可能已经改变。"));
    try {
        CPageLimit limit(m_socket);
        std::string form = "username=" + URLEncode(m_socket.m_strAccountName) +
                           "&password=" + URLEncode(m_socket.m_strAccountPassword) +
                           "&Submit=Login";
        std::string reply = m_socket.SendRequest(
            "http://" + m_strMemberHost + "/login.jsp", "POST",
            kHeaderBlock + "Content-Type: application/x-www-form-urlencoded\r\n", form, 1, nullptr);
        if (!Confirms(reply, what, true))
            return false;
        std::string cookieLine, redirect;
        if (!TakeLoginRedirect(m_socket.GetResponseHeaders(), cookieLine, redirect)) {
            ReportError(failedCredentials);
            return false;
        }
        // The session goes only where the service is: the cookie is kept, and
        // the token fetched, only from a host of the service.
        if (!IsWithinService(m_strMemberHost, redirect)) {
            std::string host, path;
            int port;
            CHttpBlockingSocket::ParseUrl(redirect, host, path, port);
            ReportError(
                Failed(what, TranslateWith("登录后服务要把会话转到另一个网站（%1），"
                                           "为了安全没有跟过去，也没有向它发送任何内容。"
                                           "请检查“设置”中的服务器地址；如果它没有错，请稍后再试。",
                                           {host})));
            return false;
        }
        m_strCookie = cookieLine;

        PauseOrAbort(std::chrono::milliseconds(300));
        std::string page = m_socket.SendRequest(redirect, "GET", kHeaderBlock, "", 1, nullptr);
        if (!Confirms(page, what, true))
            return false;
        std::string link, token;
        if (!TakeSiteManagerLink(page, link, token)) {
            ReportError(Failed(what, Translate("服务的会员页面上找不到站点管理器的链接。"
                                               "登录可能已经过期，或者服务的页面已经改变。")));
            return false;
        }
        m_strToken = token;
        m_strSiteManagerUrl = "http://" + m_socket.GetLastHost() + link;
        PauseOrAbort(std::chrono::milliseconds(300));
        return true;
    } catch (const CBlockingSocketException& e) {
        ReportSocketError(e, what);
        return false;
    }
}

bool CSiteManager::ListFolder(const std::string& path) {
    // Emptied first, so that a failed listing leaves no rows that a caller
    // could show, or act on, under the folder it asked for.
    m_arrEntries.clear();
    m_bFolderMarks = false;
    const std::string folderName = path.empty() || path == "Root" ? "Root" : ServiceToUtf8(path);
    const std::string what = TranslateWith("列出文件夹 %1 失败", {folderName});
    if (m_strSiteManagerUrl.empty()) {
        ReportError(Failed(what, Translate("还没有登录。请先刷新目录。")));
        return false;
    }
    try {
        std::string url = m_strSiteManagerUrl + "&path=" + (path == "Root" ? "" : URLEncode(path));
        CPageLimit limit(m_socket);
        std::string page =
            m_socket.SendRequest(url, "GET", kHeaderBlock + m_strCookie, "", 1, nullptr);
        // Only a whole listing page gives entries: none from half a page, and
        // none from a page that is no listing.
        std::string fault = AnswerFault(page, false);
        ListingPage listing;
        if (fault.empty()) {
            listing = ReadListingPage(page);
            switch (JudgeListing(listing)) {
            case ListingVerdict::Listing:
                break;
            case ListingVerdict::Incomplete:
                fault = Translate(
                    "服务返回的文件夹列表不完整：文件表格没有结束，页面可能在传送中被截断了。"
                    "请再刷新一次。");
                break;
            case ListingVerdict::NotAListing:
                fault = Translate(
                    "服务返回的页面不是文件夹列表（可能是一个错误页面，或者服务的页面已经改变）。"
                    "请再刷新一次。");
                break;
            }
        }
        if (!fault.empty()) {
            ReportError(Failed(what, fault));
            return false;
        }
        m_strHost = m_socket.GetLastHost();
        Adopt(std::move(listing));
        return true;
    } catch (const CBlockingSocketException& e) {
        ReportSocketError(e, what);
        return false;
    }
}

bool CSiteManager::DeleteEntry(const std::string& name, const std::string& folder) {
    const std::string what = TranslateWith("删除 %1 失败", {ServiceToUtf8(name)});
    if (RefuseBeforeListing(what))
        return false;
    if (m_strDeletePrefix.empty()) {
        ReportError(Failed(what, Translate("文件夹页面上没有删除链接。请刷新目录后再试。")));
        return false;
    }
    try {
        std::string url = "http://" + m_strHost + m_strDeletePrefix + URLEncode(folder) +
                          "&filename=" + URLEncode(name) + m_strDeleteSuffix;
        CPageLimit limit(m_socket);
        std::string answer =
            m_socket.SendRequest(url, "GET", kHeaderBlock + m_strCookie, "", 0, nullptr);
        if (!Confirms(answer, what, false))
            return false;
        return true;
    } catch (const CBlockingSocketException& e) {
        ReportSocketError(e, what);
        return false;
    }
}

bool CSiteManager::RenameEntry(const std::string& oldPath, const std::string& newPath) {
    const std::string what =
        TranslateWith("把 %1 改为 %2 失败", {ServiceToUtf8(oldPath), ServiceToUtf8(newPath)});
    if (RefuseBeforeListing(what))
        return false;
    std::string page = "http://" + m_strHost + m_strDeletePrefix;
    size_t query = m_strDeletePrefix.find('?');
    if (query == std::string::npos) {
        ReportError(
            Failed(what, Translate("文件夹页面上没有站点管理器的地址。请刷新目录后再试。")));
        return false;
    }
    page.resize(page.size() - m_strDeletePrefix.size() + query + 1);
    try {
        std::string url =
            page + m_strToken +
            "&section=file&action=rename&next=refreshClose&original=" + URLEncode(oldPath) +
            "&filename=" + URLEncode(newPath);
        CPageLimit limit(m_socket);
        std::string answer =
            m_socket.SendRequest(url, "GET", kHeaderBlock + m_strCookie, "", 0, nullptr);
        if (!Confirms(answer, what, false))
            return false;
        return true;
    } catch (const CBlockingSocketException& e) {
        ReportSocketError(e, what);
        return false;
    }
}

bool CSiteManager::UploadFile(const std::string& localPath, const std::string& remoteFolder) {
    return UploadFile(CLocalFile(), localPath, remoteFolder);
}

bool CSiteManager::UploadFile(const CLocalFile& file, const std::string& localPath,
                              const std::string& remoteFolder) {
    m_bUploadOutcomeUnknown = false;
    if (RefuseBeforeListing(TranslateWith("上传 %1 失败", {localPath})))
        return false;
    std::string contentTypeLine = CHttpBlockingSocket::MakeMultipartContentType();
    std::string url = "http://" + m_strHost + "/Members/processUpload.jsp?" + m_strToken;
    std::string headers = kHeaderBlock + contentTypeLine + m_strCookie;
    std::string folderValue;
    if (remoteFolder != "Root") {
        size_t first = remoteFolder.find_first_not_of('/');
        size_t last = remoteFolder.find_last_not_of('/');
        folderValue =
            "/" + (first == std::string::npos ? std::string()
                                              : remoteFolder.substr(first, last - first + 1));
    }
    folderValue += "\r\n";
    return PostFile(url, headers, contentTypeLine, localPath, folderValue,
                    file.IsOpen() ? &file : nullptr);
}

bool CSiteManager::PostFile(const std::string& url, const std::string& headers,
                            const std::string& contentTypeLine, const std::string& localPath,
                            const std::string& folderValue, const CLocalFile* file) {
    const std::string what = TranslateWith("上传 %1 失败", {localPath});
    m_socket.m_pProgressContext = &m_progress;
    m_bUploadOutcomeUnknown = false;
    m_strUploadFault.clear();

    if (const std::string nameProblem = UploadNameProblemOfPath(localPath); !nameProblem.empty()) {
        ReportError(Failed(what, TranslateWith("%1。文件没有发送。", {nameProblem})));
        return false;
    }
    // The form names the file by its full path, in the service's code page.
    std::string wirePath;
    if (!Utf8ToService(localPath, wirePath)) {
        ReportError(
            Failed(what, Translate("文件名无法转换成服务使用的编码（GB18030），文件没有发送。")));
        return false;
    }
    CLocalFile opened;
    if (!file) {
        opened = CLocalFile::Adopt(OpenFileForReading(localPath));
        if (!opened.IsOpen()) {
            ReportError(Failed(what, TranslateWith("无法打开文件（%1）。", {ErrnoText(errno)})));
            return false;
        }
        file = &opened;
    }
    FileIdentity before;
    if (!ReadFileIdentity(*file, before)) {
        ReportError(Failed(what, TranslateWith("无法读取文件（%1）。", {ErrnoText(errno)})));
        return false;
    }
    m_progress.nTotal = before.size;
    m_progress.nPercent = 0;
    m_progress.nBytesSent = 0;

    std::string beforeFile =
        MultipartPartHeader(contentTypeLine, "dir", "", "") + folderValue +
        MultipartPartHeader(contentTypeLine, "filecontent", wirePath, GetContentType(localPath));
    CFileRequestBody body(std::move(beforeFile), *file, before.size,
                          MultipartClosing(contentTypeLine), m_pUploadSink);
    bool sent = false;
    try {
        CPageLimit limit(m_socket);
        std::string answer =
            m_socket.SendDataRequest(url, "POST", headers, body, 0, &UploadProgressCallback);
        FileIdentity after;
        if (std::string fault = AnswerFault(answer, false); !fault.empty()) {
            // A proxy that lost the service's answer after the whole body went
            // out cannot say whether the service kept the file.
            const int status = m_socket.GetStatusCode();
            m_bUploadOutcomeUnknown = m_socket.ThroughHttpProxy() &&
                                      (status == 502 || status == 504) &&
                                      m_socket.BodyFullyHandedOver();
            if (m_bUploadOutcomeUnknown)
                m_strUploadFault = Failed(what, fault);
            else
                ReportError(Failed(what, fault));
        } else if (!ReadFileIdentity(*file, after) || !(after == before))
            ReportError(Failed(
                what,
                Translate("文件在发送过程中被修改了，服务器上的副本可能不完整。请再上传一次。")));
        else
            sent = true;
    } catch (const CBlockingSocketException& e) {
        m_bUploadOutcomeUnknown = m_socket.BodyFullyHandedOver();
        if (m_bUploadOutcomeUnknown)
            m_strUploadFault = SocketErrorText(e, what);
        else
            ReportSocketError(e, what);
    } catch (const CRequestBodyException& e) {
        ReportError(Failed(what, TranslateWith("读取文件时出错（%1）。", {e.what()})));
    }
    return sent;
}

const char* CSiteManager::GetContentType(const std::string& path) {
    size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::pair<const char*, const char*> kTypes[] = {
        {"htm", "text/html"},
        {"html", "text/html"},
        {"zip", "application/x-zip-compressed"},
        {"css", "text/css"},
        {"txt", "text/plain"},
        {"jpg", "image/jpeg"},
        {"gif", "image/gif"},
        {"swf", "application/x-shockwave-flash"},
    };
    for (const auto& [ext, type] : kTypes)
        if (extension == ext)
            return type;
    return "application/octet-stream";
}
