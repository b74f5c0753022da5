/*
 * Builds requests byte by byte, sends them over a plain loopback socket and takes replies and
 * pages apart by simple text search, without an HTTP or HTML library that might smooth over
 * malformed output. The request builders produce strings, Exchange turns one string into a
 * RawReply, and the Client functions cut the redirect, cookie, links and listing rows out of its
 * head or body. The file helpers at the end prepare the site on disk and inspect it afterwards.
 */
#include "tests/tools/EmulatorTestClient.h"

#include "platform/TextCodec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Each line carries its own CRLF and there is no blank line at the end, so the request builders
// can append further fields directly.
const char kHeaderBlock[] = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                            "Accept-Language: zh-cn\r\n"
                            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                            "Pragma: no-cache\r\n";

} // namespace

int RawReply::Status() const {
    // Takes the number after the first space: "HTTP/1.0 302 Found" gives 302. A reply with no
    // space or no number there gives 0.
    size_t space = strRaw.find(' ');
    return space == std::string::npos ? 0 : std::atoi(strRaw.c_str() + space + 1);
}

std::string RawReply::Head() const {
    // Without a blank line the whole reply counts as head and Body is empty, which is how a reply
    // cut off inside the head appears.
    size_t end = strRaw.find("\r\n\r\n");
    return end == std::string::npos ? strRaw : strRaw.substr(0, end + 4);
}

std::string RawReply::Body() const {
    size_t end = strRaw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : strRaw.substr(end + 4);
}

std::string RawReply::Header(const std::string& name) const {
    std::string head = Head();
    // The leading line break ties the match to the start of a line, so the name is not found
    // inside another field's value.
    std::string key = "\r\n" + name + ":";
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), ::tolower);
        return s;
    };
    // Lowering the case keeps the length, so a position found in the lowered copy is valid in the
    // original, from which the value is taken with its case intact.
    size_t at = lower(head).find(lower(key));
    if (at == std::string::npos)
        return {};
    size_t start = head.find_first_not_of(' ', at + key.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

RawReply Exchange(uint16_t port, const std::string& request, int timeoutMs) {
    RawReply reply;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot connect to the emulator");
    }
    // One deadline covers sending and receiving together, so a slow upload leaves less time for
    // the answer.
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      due - std::chrono::steady_clock::now())
                      .count();
        // Clamped to 0 because poll takes a negative timeout as "wait forever".
        return static_cast<int>(std::max<long long>(ms, 0));
    };
    size_t sent = 0;
    while (sent < request.size() && left() > 0) {
        pollfd item{fd, POLLOUT, 0};
        if (::poll(&item, 1, left()) <= 0)
            break;
        // MSG_DONTWAIT sends only what fits, so a large body to a slow reader cannot block past
        // the deadline. MSG_NOSIGNAL turns a write to a closed connection into an error instead of
        // a SIGPIPE.
        ssize_t n =
            ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A failed send ends only the sending; the loop below still collects an answer the server
        // may have sent before closing.
        if (n < 0 && errno != EAGAIN)
            break;
        sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    char buffer[65536];
    while (left() > 0) {
        pollfd item{fd, POLLIN, 0};
        if (::poll(&item, 1, left()) <= 0)
            break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // An orderly end (0) and a reset (negative) both count as closed. When time runs out
        // instead, bClosed stays false and the bytes received so far are kept.
        if (n <= 0) {
            reply.bClosed = true;
            break;
        }
        reply.strRaw.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

std::string GetRequest(const std::string& target, const std::string& cookie) {
    std::string request = "GET " + target + " HTTP/1.0\r\n" + kHeaderBlock;
    if (!cookie.empty())
        request += "Cookie: " + cookie + "\r\n";
    return request + "Content-Length: 0\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string PostRequest(const std::string& target, const std::string& extraHeaders,
                        const std::string& body) {
    // extraHeaders must be empty or end in CRLF, since Content-Length follows directly. The length
    // counts bytes, not characters.
    return "POST " + target + " HTTP/1.0\r\n" + kHeaderBlock + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\nHost: 127.0.0.1\r\n\r\n" + body;
}

std::string UrlEncode(const std::string& bytes) {
    std::string out;
    char escape[4];
    for (char c : bytes) {
        // The 0x80 test keeps a locale from passing high bytes as letters. The casts matter
        // because a negative char is invalid for isalnum and would print as more than two hex
        // digits. "p&s" becomes "p%26s".
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else {
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
            out += escape;
        }
    }
    return out;
}

std::string Gbk(const std::string& utf8) {
    std::string out;
    if (!Utf8ToService(utf8, out))
        throw std::runtime_error("not UTF-8: " + utf8);
    return out;
}

std::string UploadBody(const std::string& boundary, const std::string& dir,
                       const std::string& fileName, const std::string& data) {
    // Each part is introduced by "--" and the boundary, and the last one also ends in "--". The
    // CRLF before a boundary belongs to the delimiter, so the data arrives unchanged. Names are
    // inserted without escaping.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"dir\"\r\n\r\n" + dir +
           "\r\n--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"filecontent\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary +
           "--\r\n";
}

std::string UploadRequest(const std::string& token, const std::string& cookie,
                          const std::string& dir, const std::string& fileName,
                          const std::string& data) {
    const std::string boundary = "---------------------------7d4a6d158c9";
    std::string headers = "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
    if (!cookie.empty())
        headers += "Cookie: " + cookie + "\r\n";
    return PostRequest("/Members/processUpload.jsp?token=" + token, headers,
                       UploadBody(boundary, dir, fileName, data));
}

std::string ClientRedirect(const std::string& head) {
    size_t at = head.find("Location:");
    if (at == std::string::npos || at + 17 > head.size())
        return {};
    size_t end = head.find("\r\n", at + 17);
    std::string url = "http://" + head.substr(at + 17, end - (at + 17));
    return url.substr(0, url.find('&'));
}

std::string ClientCookie(const std::string& head) {
    size_t at = head.find("Set-Cookie2:");
    if (at == std::string::npos)
        return {};
    // 13 is the length of "Set-Cookie2:" plus one space; the value ends at the first semicolon,
    // leaving out the attributes.
    size_t end = head.find(';', at + 13);
    return head.substr(at + 13, end - (at + 13));
}

std::string ClientSiteManagerLink(const std::string& body) {
    size_t at = body.find("/MembersA/siteManager.jsp?");
    if (at == std::string::npos)
        return {};
    return body.substr(at, body.find('"', at) - at);
}

ClientListing ClientParse(const std::string& html) {
    const std::string mark = "input type=\"checkbox\"";
    ClientListing listing;
    size_t pos = 0;
    while (true) {
        size_t at = html.find(mark, pos);
        if (at == std::string::npos)
            break;
        size_t tagEnd = html.find('>', at);
        if (tagEnd == std::string::npos)
            break;
        std::string tag = html.substr(at, tagEnd + 1 - at);
        std::string name;
        // Skips the seven characters of "value =" and one more, a space or the opening quote, and
        // leaves out the final ">". The loops below strip the remaining quotes, so value ="a.txt"
        // and value = "a.txt" both give a.txt.
        if (size_t value = tag.find("value ="); value != std::string::npos)
            name = tag.substr(value + 8, tag.size() - 1 - (value + 8));
        while (!name.empty() && name.front() == '"')
            name.erase(0, 1);
        while (!name.empty() && name.back() == '"')
            name.pop_back();
        // A row ends at the next "<tr", or at "</table>" when no checkbox follows. Searching
        // backwards from there finds the row's last cell, which holds the size.
        bool last = html.find(mark, tagEnd + 1) == std::string::npos;
        size_t limit = html.find(last ? "</table>" : "<tr", tagEnd + 1);
        size_t cell = html.rfind("<td ", limit);
        size_t open = cell == std::string::npos ? cell : html.find('>', cell);
        size_t close = open == std::string::npos ? open : html.find("</td>", open);
        if (close == std::string::npos)
            break;
        listing.arrRows.emplace_back(name, html.substr(open + 1, close - open - 1));
        pos = close;
    }
    // Searching from npos finds nothing, so a miss in one step carries through to the next and a
    // single check afterwards covers all three.
    size_t function = html.find("function delfunc");
    size_t location = html.find("document.location", function);
    size_t start = html.find('/', location);
    if (function == std::string::npos || location == std::string::npos ||
        start == std::string::npos)
        return listing;
    // The script joins a quoted prefix, a variable and a quoted suffix. From '/a?f=' + n +
    // '&path=x'; the prefix is "/a?f=" and the suffix, taken between the "&" after the last plus
    // and the last quote, is "&path=x".
    listing.strDeletePrefix = html.substr(start, html.find('\'', start) - start);
    std::string statement = html.substr(start, html.find(';', start) - start);
    size_t amp = statement.find('&', statement.rfind('+'));
    size_t quote = statement.rfind('\'');
    if (amp != std::string::npos && quote != std::string::npos && quote > amp)
        listing.strDeleteSuffix = statement.substr(amp, quote - amp);
    return listing;
}

std::vector<std::string> FolderLinks(const std::string& html) {
    std::vector<std::string> links;
    const std::string key = "/MembersA/siteManager.jsp?token=";
    for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
        size_t end = html.find('"', at);
        std::string link = html.substr(at, end - at);
        size_t path = link.find("&path=");
        // Links with a "&section=" part are left out, so only those that merely open a folder
        // remain.
        if (path != std::string::npos && link.find("&section=") == std::string::npos)
            links.push_back(link.substr(path + 6));
    }
    return links;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are handed to the
    // system before the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // existing.
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting is what lets tests compare whole lists.
    // Subfolders appear by name only, and a missing folder throws.
    std::sort(names.begin(), names.end());
    return names;
}
