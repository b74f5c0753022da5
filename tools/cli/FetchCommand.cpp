// sitedock-cli fetch: one GET, its header lines to stderr and its body to stdout.

#include "tools/cli/CliClient.h"

#include "net/BlockingSocketException.h"
#include "net/SocketApi.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// UTF-8 bytes can be as plain char.
std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

// The address of `fetch`: a web address, or a path of the public site.
bool CCli::CheckFetchAddress() {
    std::string url = m_options.arrOperands[0];
    if (url[0] == '/' && m_strPublicAddress.empty()) {
        m_console.Message(m_publicSite.strWhyUnknown);
        return false;
    }
    // "/a.htm" with the login name "ann" becomes the public address followed by "/ann/a.htm".
    if (url[0] == '/')
        url = m_strPublicAddress + "/" + m_strLoginName + url;
    // Runs on the joined address, so the login name is covered too. A blank or line break would
    // split the HTTP request line.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) {
            m_console.Message(
                TranslateWith("网址中不能有空格或控制字符：%1", {m_options.arrOperands[0]}));
            return false;
        }
    if (LowerCase(url.substr(0, 7)) != "http://") {
        m_console.Message(
            TranslateWith("fetch 只支持 http:// 开头的网址（或以 / 开头的公开网站路径）：%1",
                          {m_options.arrOperands[0]}));
        return false;
    }
    m_strFetchUrl = url;
    return true;
}

// Needs the m_strFetchUrl that CheckFetchAddress sets when it returns true.
void CCli::Fetch() {
    // The login cookie goes only to the service's own member host.
    std::string host, path;
    int port = 80;
    CHttpBlockingSocket::ParseUrl(m_strFetchUrl, host, path, port);
    std::string memberHost = LowerCase(m_site.GetMemberHost());
    // Port 80 is dropped here and left out of `target` below, so "Host:80" and "host" compare
    // equal. The size test keeps the subtraction from wrapping.
    if (memberHost.size() > 3 && memberHost.compare(memberHost.size() - 3, 3, ":80") == 0)
        memberHost.resize(memberHost.size() - 3);
    const std::string target = LowerCase(host) + (port == 80 ? "" : ":" + std::to_string(port));
    // Host and port must both match; any other target gets an empty header text and no cookie.
    const std::string headers = target == memberHost ? m_site.m_strCookie : std::string();
    try {
        const std::string body =
            m_site.m_socket.SendRequest(m_strFetchUrl, "GET", headers, "", 0, nullptr);
        const std::string head = m_site.m_socket.GetResponseHeaders();
        // Written by length, so zero bytes do not cut the output short.
        std::fwrite(head.data(), 1, head.size(), stderr);
        std::fwrite(body.data(), 1, body.size(), stdout);
        std::fflush(stdout);
    } catch (const CBlockingSocketException& e) {
        std::string detail = e.m_strText;
        // The system's error text is added unless the message already speaks of a timeout.
        if (e.m_nErrorCode != 0 && detail.find("timeout") == std::string::npos)
            detail += TranslateWith("（%1）", {sockapi::ErrorText(e.m_nErrorCode)});
        Fail(TranslateWith("获取 %1 失败：%2", {m_strFetchUrl, detail}));
    }
}
