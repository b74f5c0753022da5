/*
 * Reads stored files back with GET requests to the public site address and checks that the body
 * came whole. ReadPublicFileTo does the common work: it lends the site client's socket a body
 * limit, streams the answer through a sink into a store, then judges status and length.
 * ReadPublicFile supplies a store that fills a string; CPublicFileRead::Read supplies one that
 * writes a temporary file while a second thread hashes. A CPublicReadRun passed in by the caller
 * links the reads of one run: a failure of the address itself is kept there and makes later reads
 * return at once.
 */
#include "ops/sync/PublicRead.h"

#include "net/BlockingSocketException.h"
#include "net/ResponseSink.h"
#include "net/SocketApi.h"
#include "ops/sync/ContentHash.h"
#include "platform/FileAccess.h"
#include "platform/PublicAddress.h"
#include "platform/ServiceAddresses.h"
#include "platform/Translation.h"
#include "site/SiteManager.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// The value of a header field in a raw header block, or empty.
std::string HeaderValue(const std::string& headers, const std::string& field) {
    // The first line whose name matches wins, whatever its letter case. For the field
    // "Content-Length" the line "content-length:  42\r" has its colon at index 14, the field's
    // length, and the blanks after it are skipped, which gives "42".
    size_t line = 0;
    while (line < headers.size()) {
        size_t end = headers.find('\n', line);
        // A last line without a newline ends at the block's end; `line` then becomes size + 1 and
        // the loop stops.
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
        // Case, a final ":80" and trailing slashes do not count in the comparison: "Host:80" and
        // "host/" both become "host". Only copies are changed; the site keeps the address as the
        // caller spelled it.
        if (text.size() > 3 && text.compare(text.size() - 3, 3, ":80") == 0)
            text.resize(text.size() - 3);
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        return text;
    };
    PublicSite site{publicAddress, loginName, {}};
    // Clearing the base is what marks the address as unknown: ReadPublicFileTo sends nothing
    // without one and reports strWhyUnknown instead.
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

std::string CPublicReadRun::NotReadReason() {
    return Translate("没有经由公开网址读取：这次运行中它连不上");
}

std::string CPublicReadRun::NotReadLine(int nNotRead) {
    if (nNotRead <= 0)
        return {};
    return TranslatePlural("另有 %1 个要经由公开网址读取的文件没有读取：这次运行中公开网址连不上。",
                           "另有 %1 个要经由公开网址读取的文件没有读取：这次运行中公开网址连不上。",
                           static_cast<unsigned long>(nNotRead), {std::to_string(nNotRead)});
}

bool IsPublicAddressFailure(const CBlockingSocketException& e, bool bAnswered) {
    // Once the answer has begun, what fails is this file's body; an abort is
    // the user's, and a request the transport refused to write is this name's.
    if (bAnswered)
        return false;
    if (e.m_strText == "Connect Failed" && e.m_nErrorCode == sockapi::kAborted)
        return false;
    // Texts are compared word for word, and any other failure before the answer counts against the
    // address. A text reworded in the transport would therefore fall on that side and end the
    // public reads of the whole run.
    return e.m_strText != "Request text holds a line break or NUL" &&
           e.m_strText != "Response Too Large" && e.m_strText != "Response Not Taken";
}

namespace {

// Hands the body of an answer 200 to the store and counts it; any other
// answer's body is only counted.
class CStoreSink : public IResponseSink {
public:
    explicit CStoreSink(IPublicBodyStore& store) : m_store(store) {}
    void Begin(int status, const std::string&) override {
        // Remembered for the catch in ReadPublicFileTo, which must tell a dead address from one
        // file's broken body.
        m_bAnswered = true;
        m_bStore = status == 200;
    }
    bool Take(const char* data, size_t size) override {
        // Counted before the store sees the piece and whatever the status, since the total is
        // later compared with the announced length.
        m_nCount += size;
        return !m_bStore || m_store.Store(data, size, m_strWhy);
    }
    IPublicBodyStore& m_store;
    bool m_bStore = false, m_bAnswered = false;
    uint64_t m_nCount = 0;
    std::string m_strWhy;
};

class CStringStore : public IPublicBodyStore {
public:
    explicit CStringStore(std::string& bytes) : m_bytes(bytes) {}
    bool Store(const char* data, size_t size, std::string&) override {
        m_bytes.append(data, size);
        return true;
    }
    std::string& m_bytes;
};

} // namespace

bool ReadPublicFile(CSiteManager& site, const PublicSite& where, const std::string& folder,
                    const std::string& name, std::string& bytes, std::string& error,
                    uint64_t nMaxBytes, CPublicReadRun* run) {
    // The store appends, so leftovers of an earlier read would end up in front of this file's
    // bytes.
    bytes.clear();
    CStringStore store(bytes);
    uint64_t size = 0;
    if (!ReadPublicFileTo(site, where, folder, name, store, size, error, nMaxBytes, run)) {
        // A read that broke off may have delivered a part; the caller is not to see it.
        bytes.clear();
        return false;
    }
    return true;
}

bool ReadPublicFileTo(CSiteManager& site, const PublicSite& where, const std::string& folder,
                      const std::string& name, IPublicBodyStore& store, uint64_t& nSize,
                      std::string& error, uint64_t nMaxBytes, CPublicReadRun* run) {
    nSize = 0;
    if (run && run->PassOver()) {
        error = CPublicReadRun::NotReadReason();
        return false;
    }
    // This is a matter of settings, not of the network, so it is not noted in `run`.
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
    // With 0 the transport's own limit stays in force. Values from INT64_MAX up are capped,
    // because the cast would not keep them as positive numbers.
    if (nMaxBytes > 0)
        site.m_socket.m_nMaxBodyBytes =
            nMaxBytes >= uint64_t(INT64_MAX) ? INT64_MAX : int64_t(nMaxBytes);
    CStoreSink sink(store);
    try {
        site.m_socket.SendRequestTo(url, "GET", "", sink);
    } catch (const CBlockingSocketException& e) {
        // Only a limit set by this call can mean that the file is longer than listed; when the
        // transport's own limit was hit, the general message further down is used.
        if (nMaxBytes > 0 && e.m_strText == "Response Too Large") {
            error = TranslateWith("读取 %1 失败：内容超过 %2 字节，比服务列出的大小长",
                                  {url, std::to_string(nMaxBytes)});
            return false;
        }
        if (e.m_strText == "Response Not Taken") {
            error = TranslateWith("读取 %1 失败：%2", {url, sink.m_strWhy});
            return false;
        }
        if (IsPublicAddressFailure(e, sink.m_bAnswered)) {
            // The step's own name says nothing to a user when the peer just hung up.
            std::string cause =
                e.m_strText == "ReadHeaderLine" ? std::string(Translate("连接在回答之前就断开了"))
                : e.m_nErrorCode != 0
                    ? TranslateWith("%1（%2）", {e.m_strText, sockapi::ErrorText(e.m_nErrorCode)})
                    : e.m_strText;
            if (!e.m_strProxy.empty())
                cause = TranslateWith("代理服务器 %1 出错：%2", {e.m_strProxy, cause});
            error =
                TranslateWith("无法经由公开网址 %1 读取文件：%2。请在站点设置中检查公开网站地址，"
                              "并检查网络和代理；这次运行不再经由它读取别的文件。",
                              {where.strBase, cause});
            // From here on PassOver answers true for this run, so later files are counted and not
            // requested.
            if (run)
                run->Failed(error);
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
    // An answer without the header passes unchecked. With "1000" announced and 600 bytes counted
    // the read fails, even though the transport reported no error.
    const std::string length = HeaderValue(site.m_socket.GetResponseHeaders(), "Content-Length");
    if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) != sink.m_nCount) {
        error = TranslateWith("读取 %1 不完整：应有 %2 字节，收到 %3 字节",
                              {url, length, std::to_string(sink.m_nCount)});
        return false;
    }
    nSize = sink.m_nCount;
    return true;
}

namespace {

constexpr char kTemporaryPrefix[] = ".sitedock-read-";
constexpr char kTemporarySuffix[] = ".part";
constexpr size_t kRandomDigits = 16;

std::string RandomPart() {
    // One generator per thread needs no lock. One 64-bit draw yields exactly 16 hex digits of 4
    // bits, lowest first: a value of 0x1f would give "f1" and then fourteen zeros.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdef";
    uint64_t value = generator();
    std::string text;
    for (size_t i = 0; i < kRandomDigits; ++i, value >>= 4)
        text += kDigits[value & 0xF];
    return text;
}

// Hashes on a thread of its own, beside the receive and the write: the hash is
// the slowest of the three. A few pieces wait at most, so memory stays small.
class CBackgroundHasher {
public:
    CBackgroundHasher() {
        // The pieces circulate between m_free and m_filled with their buffers, so at most 8 x 256
        // KiB = 2 MiB is held, however long the body is.
        m_free.resize(kPieces);
        m_worker = std::thread([this] { Run(); });
    }
    ~CBackgroundHasher() { Stop(); }
    CBackgroundHasher(const CBackgroundHasher&) = delete;
    CBackgroundHasher& operator=(const CBackgroundHasher&) = delete;

    void Update(const char* data, size_t size) {
        while (size > 0) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // With no free piece the receiving side waits here, which is what keeps a fast
            // download from running ahead of the hash.
            m_room.wait(lock, [this] { return !m_free.empty(); });
            std::vector<char> piece = std::move(m_free.back());
            m_free.pop_back();
            lock.unlock();
            // The copy is made outside the lock so that the worker can go on meanwhile. A call
            // with 600 KiB is cut into pieces of 256, 256 and 88 KiB.
            const size_t n = std::min(size, kPieceSize);
            piece.assign(data, data + n);
            lock.lock();
            m_filled.push_back(std::move(piece));
            m_ready.notify_one();
            data += n;
            size -= n;
        }
    }
    // The hash of everything given, once the thread has taken it all.
    std::string Hex() {
        // Once the worker is joined, m_hasher belongs to the calling thread. No Update may follow,
        // since nothing would take its pieces any more.
        Stop();
        return m_hasher.Hex();
    }

private:
    static constexpr size_t kPieces = 8, kPieceSize = 256 * 1024;

    void Stop() {
        {
            // Setting the flag under the mutex keeps the worker from missing it between its test
            // and its sleep. Stop may run twice, from Hex and from the destructor; the second time
            // there is nothing to join.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_ready.notify_one();
        if (m_worker.joinable())
            m_worker.join();
    }
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return !m_filled.empty() || m_bDone; });
            // An empty queue here means that m_bDone is set; pieces still waiting at that moment
            // are hashed first.
            if (m_filled.empty())
                return;
            std::vector<char> piece = std::move(m_filled.front());
            m_filled.pop_front();
            lock.unlock();
            // Hashing runs unlocked, because until the join only this thread touches m_hasher.
            // Taking from the front keeps the pieces in the body's order.
            m_hasher.Update(piece.data(), piece.size());
            lock.lock();
            m_free.push_back(std::move(piece));
            m_room.notify_one();
        }
    }

    CContentHasher m_hasher;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::vector<std::vector<char>> m_free;
    std::deque<std::vector<char>> m_filled;
    bool m_bDone = false;
    std::thread m_worker;
};

// Writes the body to the open file and hashes it as it goes.
class CFileStore : public IPublicBodyStore {
public:
    CFileStore(int fd, const std::string& path, const std::function<void(uint64_t)>& progress)
        : m_fd(fd), m_strPath(path), m_fnProgress(progress) {}
    bool Store(const char* data, size_t size, std::string& why) override {
        m_hasher.Update(data, size);
        m_nStored += size;
        if (m_fnProgress)
            m_fnProgress(m_nStored);
        // A negative descriptor means that the caller wants only the count and the hash.
        if (m_fd < 0)
            return true;
        std::string reason;
        if (WriteToFile(m_fd, data, size, reason))
            return true;
        why = TranslateWith("无法写入 %1：%2", {m_strPath, reason});
        return false;
    }
    int m_fd;
    const std::string& m_strPath;
    const std::function<void(uint64_t)>& m_fnProgress;
    uint64_t m_nStored = 0;
    CBackgroundHasher m_hasher;
};

} // namespace

bool IsPublicReadTemporaryName(const std::string& name) {
    // sizeof counts the closing NUL as well, hence the - 1. A matching name has 15 + 16 + 5 = 36
    // characters, and its digits must be lower case, as RandomPart writes them.
    const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
    if (name.size() != prefix + kRandomDigits + suffix ||
        name.compare(0, prefix, kTemporaryPrefix) != 0 ||
        name.compare(prefix + kRandomDigits, suffix, kTemporarySuffix) != 0)
        return false;
    for (size_t i = prefix; i < prefix + kRandomDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

CPublicFileRead::~CPublicFileRead() {
    Discard();
}

void CPublicFileRead::Discard() {
    if (!m_strTemporary.empty())
        RemoveFile(m_strTemporary);
    m_strTemporary.clear();
}

bool CPublicFileRead::Read(CSiteManager& site, const PublicSite& where, const std::string& folder,
                           const std::string& name, const std::string& localFolder,
                           const std::function<bool(const std::string&)>& isReserved,
                           uint64_t nMaxBytes, std::string& error, CPublicReadRun* run) {
    // The object can be used again: a file from an earlier read that was not moved into place is
    // removed first.
    Discard();
    // Asked before a temporary file is made. ReadPublicFileTo asks again, but is reached only when
    // this call answered false, so a file is counted once.
    if (run && run->PassOver()) {
        error = CPublicReadRun::NotReadReason();
        return false;
    }
    m_nSize = 0;
    m_strHash.clear();
    int fd = -1;
    if (!localFolder.empty()) {
        // A name that is there (a file of the user's, a planted link) is passed over, never opened.
        constexpr int kTries = 100;
        for (int n = 0; n < kTries && fd < 0; ++n) {
            const std::string temp =
                localFolder + "/" + kTemporaryPrefix + RandomPart() + kTemporarySuffix;
            if (isReserved && isReserved(temp))
                continue;
            // A taken name leads to another draw; any other failure would only repeat itself and
            // ends the read with the error CreateNewFile gave.
            bool bExists = false;
            fd = CreateNewFile(temp, bExists, error);
            if (fd >= 0)
                m_strTemporary = temp;
            else if (!bExists)
                return false;
        }
        if (fd < 0) {
            error = TranslateWith("无法在 %1 建立临时文件", {localFolder});
            return false;
        }
    }
    CFileStore store(fd, m_strTemporary, m_fnProgress);
    const bool bRead =
        ReadPublicFileTo(site, where, folder, name, store, m_nSize, error, nMaxBytes, run);
    std::string reason;
    // The file is finished after a failed read too, before Discard removes it; the read's own
    // error is then the one reported.
    const bool bFinished = fd < 0 || FinishNewFile(fd, reason);
    if (!bRead) {
        Discard();
        return false;
    }
    if (!bFinished) {
        error = TranslateWith("无法写入 %1：%2", {m_strTemporary, reason});
        Discard();
        return false;
    }
    // Set only after both the read and the file succeeded; Hex waits for the hashing thread to
    // catch up.
    m_strHash = store.m_hasher.Hex();
    return true;
}

bool CPublicFileRead::MoveInto(const std::string& path, std::string& error) {
    if (m_strTemporary.empty() || !MoveFileOver(m_strTemporary, path, error))
        return false;
    // Forgetting the path hands the file over: the destructor would otherwise remove a temporary
    // name that is no longer this object's.
    m_strTemporary.clear();
    return true;
}

bool CPublicFileRead::MoveIntoFreeName(const std::string& path, bool& bExists, std::string& error) {
    // When the name is taken the temporary file stays owned here, so the caller can try another
    // name or discard it.
    bExists = false;
    if (m_strTemporary.empty() || !MoveFileToFreeName(m_strTemporary, path, bExists, error))
        return false;
    m_strTemporary.clear();
    return true;
}
