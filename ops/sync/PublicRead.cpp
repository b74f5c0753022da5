#include "ops/sync/PublicRead.h"

#include "net/BlockingSocketException.h"
#include "net/SocketApi.h"
#include "platform/PublicAddress.h"
#include "platform/ServiceAddresses.h"
#include "platform/Translation.h"
#include "site/SiteManager.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace {

// The value of a header field in a raw header block, or empty.
std::string HeaderValue(const std::string& headers, const std::string& field) {
    size_t line = 0;
    while (line < headers.size()) {
        size_t end = headers.find('\n', line);
        if (end == std::string::npos)
            end = headers.size();
        std::string text = headers.substr(line, end - line);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.size() > field.size() && text[field.size()] == ':') {
            bool bSame = true;
            for (size_t i = 0; i < field.size() && bSame; ++i)
                bSame =
                    std::tolower((unsigned char)text[i]) == std::tolower((unsigned char)field[i]);
            if (bSame) {
                size_t start = text.find_first_not_of(" \t", field.size() + 1);
                return start == std::string::npos ? std::string() : text.substr(start);
            }
        }
        line = end + 1;
    }
    return {};
}

} // namespace

PublicSite PublicSiteFor(const std::string& memberHost, const std::string& publicAddress,
                         const std::string& loginName) {
    auto lower = [](std::string text) {
        for (char& c : text)
            c = char(std::tolower((unsigned char)c));
        if (text.size() > 3 && text.compare(text.size() - 3, 3, ":80") == 0)
            text.resize(text.size() - 3);
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        return text;
    };
    PublicSite site{publicAddress, loginName, {}};
    if (lower(publicAddress) == lower(kDefaultPublicSiteAddress) &&
        lower(memberHost) != lower(kDefaultMemberHost)) {
        site.strBase.clear();
        site.strWhyUnknown =
            TranslateWith("会员主机是 %1，不是服务自己的，而公开网站地址没有设置："
                          "公开网址未知，请用 --public-address 或在“参数设置”中给出",
                          {memberHost});
    }
    return site;
}

bool ReadPublicFile(CSiteManager& site, const PublicSite& where, const std::string& folder,
                    const std::string& name, std::string& bytes, std::string& error,
                    uint64_t nMaxBytes) {
    bytes.clear();
    if (where.strBase.empty()) {
        error = where.strWhyUnknown.empty() ? Translate("没有公开网站地址，无法读回")
                                            : where.strWhyUnknown;
        return false;
    }
    const std::string url = MakePublicAddress(where.strBase, where.strLoginName,
                                              folder == "Root" ? std::string() : folder, name);
    // The transport's own limit, put back whatever happens.
    struct CLimit {
        int64_t& limit;
        const int64_t saved;
        ~CLimit() { limit = saved; }
    } limit{site.m_socket.m_nMaxBodyBytes, site.m_socket.m_nMaxBodyBytes};
    if (nMaxBytes > 0)
        site.m_socket.m_nMaxBodyBytes =
            nMaxBytes >= uint64_t(INT64_MAX) ? INT64_MAX : int64_t(nMaxBytes);
    try {
        bytes = site.m_socket.SendRequest(url, "GET", "", "", 0, nullptr);
    } catch (const CBlockingSocketException& e) {
        bytes.clear();
        if (nMaxBytes > 0 && e.m_strText == "Response Too Large") {
            error = TranslateWith("读取 %1 失败：内容超过 %2 字节，比服务列出的大小长",
                                  {url, std::to_string(nMaxBytes)});
            return false;
        }
        error = e.m_nErrorCode != 0
                    ? TranslateWith("读取 %1 失败：%2（%3）",
                                    {url, e.m_strText, sockapi::ErrorText(e.m_nErrorCode)})
                    : TranslateWith("读取 %1 失败：%2", {url, e.m_strText});
        return false;
    }
    const int status = site.m_socket.GetStatusCode();
    if (status != 200) {
        error = TranslateWith("读取 %1 失败：服务回答 %2", {url, std::to_string(status)});
        return false;
    }
    const std::string length = HeaderValue(site.m_socket.GetResponseHeaders(), "Content-Length");
    if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) != bytes.size()) {
        error = TranslateWith("读取 %1 不完整：应有 %2 字节，收到 %3 字节",
                              {url, length, std::to_string(bytes.size())});
        return false;
    }
    return true;
}
