#pragma once

#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"
#include "site/RemoteEntry.h"
#include "site/SiteErrorReporter.h"
#include "site/UploadProgressTarget.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

struct ListingPage;
class CLocalFile;
class IFileBytesSink;

// Percent-encodes every byte but ASCII letters and digits ("%%%02X"); a blank is "%20".
// `length` 0 means up to the first zero byte.
std::string URLEncode(const char* text, size_t length = 0);
inline std::string URLEncode(const std::string& text) {
    return URLEncode(text.data(), text.size());
}

// What the login takes out of the service's two replies. Each gives false when
// its part is missing (wrong credentials, or pages that changed).
// From the login reply's headers: the cookie line and the redirect address.
bool TakeLoginRedirect(const std::string& headers, std::string& cookieLine, std::string& redirect);
// From the member page the redirect leads to: the site manager link and its token.
bool TakeSiteManagerLink(const std::string& page, std::string& link, std::string& token);

// Stores the upload's progress into the UploadProgressTarget given as context.
void UploadProgressCallback(int64_t bytesSent, int64_t ignored, void* context);

// The hosting service's member-page protocol: login, listing, rename and move,
// delete and upload. Remote names and folders are the raw bytes of the service's
// pages (its code page); local paths are in the file system's encoding.
// One worker thread uses it at a time; AbortTransfer may come from any thread.
class CSiteManager {
public:
    explicit CSiteManager(ISiteErrorReporter& reporter);
    virtual ~CSiteManager();

    bool Login();
    bool ListFolder(const std::string& path);
    void ParseListing(const std::string& html);
    bool DeleteEntry(const std::string& name, const std::string& folder);
    bool RenameEntry(const std::string& oldPath, const std::string& newPath);
    // Opens the path, following links: the file the caller names.
    bool UploadFile(const std::string& localPath, const std::string& remoteFolder);
    // Sends the bytes of a file opened already; `localPath` names it in the form.
    bool UploadFile(const CLocalFile& file, const std::string& localPath,
                    const std::string& remoteFolder);
    // `file` null: the path is opened here.
    bool PostFile(const std::string& url, const std::string& headers,
                  const std::string& contentTypeLine, const std::string& localPath,
                  const std::string& folderValue, const CLocalFile* file = nullptr);
    static const char* GetContentType(const std::string& path);

    // The site's folders below the root that the last listing page linked to,
    // each ending in "/", in page order; "Root" is not among them.
    const std::vector<std::string>& GetFolders() const { return m_arrFolders; }

    // Ends the request in flight; it fails and is reported, the next one starts afresh.
    void AbortTransfer() { m_socket.Abort(); }

    // The fixed pauses of the exchanges; tests give a clock that only records them.
    void SetPauseClock(IPauseClock& clock) { m_socket.SetPauseClock(clock); }

    // After UploadFile failed: true when the whole body had reached the service,
    // so it may have stored the file; only a listing can tell.
    bool LastUploadOutcomeUnknown() const { return m_bUploadOutcomeUnknown; }
    // Then what went wrong with the answer (UTF-8). It is not reported: the
    // caller's listing decides whether it was a failure at all.
    const std::string& LastUploadFault() const { return m_strUploadFault; }
    // The file's bytes of the uploads from now on go past `sink` as they are sent; null: none.
    void SetUploadBytesSink(IFileBytesSink* sink) { m_pUploadSink = sink; }

    // Whether the last listing page carried the folder's own marks (its delete
    // script): a page without rows proves the folder empty only then.
    bool LastListingHasFolderMarks() const { return m_bFolderMarks; }

    // "host" or "host:port" of the service's member pages.
    void SetMemberHost(const std::string& host) { m_strMemberHost = host; }
    const std::string& GetMemberHost() const { return m_strMemberHost; }

    UploadProgressTarget m_progress;
    std::vector<RemoteEntry> m_arrEntries;
    CHttpBlockingSocket m_socket;
    std::string m_strHost;
    std::string m_strCookie;
    std::string m_strSiteManagerUrl;
    std::string m_strToken;
    std::string m_strDeletePrefix;
    std::string m_strDeleteSuffix;

private:
    void ReportSocketError(const CBlockingSocketException& e, const std::string& what);
    std::string SocketErrorText(const CBlockingSocketException& e, const std::string& what) const;
    // Why the answer just read does not confirm the exchange (an error status,
    // the proxy's own answer, the log-in page of an expired session); empty
    // when it does. The log-in exchanges expect the log-in page.
    std::string AnswerFault(const std::string& page, bool loginPageExpected) const;
    // Reports the fault AnswerFault finds, if any; true when the answer confirms.
    bool Confirms(const std::string& page, const std::string& what, bool loginPageExpected);
    void ReportError(const std::string& message) { m_reporter.ReportError(message); }
    bool RefuseBeforeListing(const std::string& what);
    // Throws the transport's abort failure when an abort ends the pause.
    void PauseOrAbort(std::chrono::milliseconds duration);
    // Takes a page's entries, delete fragments and folders as the last listing's.
    void Adopt(ListingPage&& page);

    ISiteErrorReporter& m_reporter;
    std::string m_strMemberHost;
    std::vector<std::string> m_arrFolders;
    bool m_bUploadOutcomeUnknown = false;
    std::string m_strUploadFault;
    IFileBytesSink* m_pUploadSink = nullptr;
    bool m_bFolderMarks = false;
};
