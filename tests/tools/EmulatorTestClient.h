#pragma once

#include "tests/support/TempFolder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A raw HTTP exchange with the service emulation over loopback, and the rules
// by which the site client reads its pages, so that the tests check the bytes
// the client will meet.

struct RawReply {
    bool bClosed = false; // the server closed the connection before time ran out
    std::string strRaw;

    int Status() const;
    std::string Head() const; // status line and header fields, with the blank line
    std::string Body() const;
    std::string Header(const std::string& name) const; // the first of that name, or ""
};

// Sends `request` as it is over a new connection to 127.0.0.1:port and reads
// until the server closes or `timeoutMs` passes.
RawReply Exchange(uint16_t port, const std::string& request, int timeoutMs = 10000);

// Requests laid out as the site client lays them out: HTTP/1.0, its header block,
// the cookie line when given, Content-Length.
std::string GetRequest(const std::string& target, const std::string& cookie = "");
std::string PostRequest(const std::string& target, const std::string& extraHeaders,
                        const std::string& body);

// The client's URL encoding: every byte but ASCII letters and digits as %XX.
std::string UrlEncode(const std::string& bytes);
// UTF-8 into the service's code page.
std::string Gbk(const std::string& utf8);

// A multipart upload body of the "dir" field and the "filecontent" file, as the
// client builds it.
std::string UploadBody(const std::string& boundary, const std::string& dir,
                       const std::string& fileName, const std::string& data);
std::string UploadRequest(const std::string& token, const std::string& cookie,
                          const std::string& dir, const std::string& fileName,
                          const std::string& data);

// What the client cuts out of the login reply and the pages.
std::string ClientRedirect(const std::string& head);        // "http://host/...?token=T"
std::string ClientCookie(const std::string& head);          // "JSESSIONID=C"
std::string ClientSiteManagerLink(const std::string& body); // "/MembersA/siteManager.jsp?token=T"

struct ClientListing {
    std::vector<std::pair<std::string, std::string>> arrRows; // checkbox value, size cell
    std::string strDeletePrefix;
    std::string strDeleteSuffix;
};
ClientListing ClientParse(const std::string& html);

// The site manager links of a page, as "ENC" of "...&path=ENC", in page order.
std::vector<std::string> FolderLinks(const std::string& html);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path); // "" when missing
bool Exists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);
