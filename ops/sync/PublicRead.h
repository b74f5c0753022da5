#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CSiteManager;
class CBlockingSocketException;

// Where the site's stored files can be read back: the public site address and
// the member's login name (both UTF-8).
struct PublicSite {
    PublicSite() = default;
    PublicSite(std::string base, std::string loginName, std::string whyUnknown = {})
        : strBase(std::move(base)), strLoginName(std::move(loginName)),
          strWhyUnknown(std::move(whyUnknown)) {}

    std::string strBase, strLoginName;
    // With no base: why the public address is unknown (UTF-8), for the messages.
    std::string strWhyUnknown;
};

// The public site of a member host: the service's own public address belongs
// to the service's member host alone, so with another member host (a copy of
// the service, the emulation) and that default address the address is unknown.
PublicSite PublicSiteFor(const std::string& memberHost, const std::string& publicAddress,
                         const std::string& loginName);

// What one run has met of the public address. Once the address itself could
// not be reached, every later file would fail the same way: the rest of the
// run does not try it again, and the files passed over are only counted.
// One per run, begun afresh at the run's start.
class CPublicReadRun {
public:
    void Begin() { *this = CPublicReadRun(); }
    // Why the address could not be reached, with what to do (UTF-8); empty while it could.
    const std::string& Failure() const { return m_strFailure; }
    // True, counting the file as not read, once the address has failed in this run.
    bool PassOver() {
        if (m_strFailure.empty())
            return false;
        ++m_nNotRead;
        return true;
    }
    int NotRead() const { return m_nNotRead; }
    // The one line that tells of `nNotRead` files passed over; empty for none.
    static std::string NotReadLine(int nNotRead);
    // What a file passed over is told (UTF-8).
    static std::string NotReadReason();

    void Failed(const std::string& why) { m_strFailure = why; }

private:
    std::string m_strFailure;
    int m_nNotRead = 0;
};

// Whether a transport failure is one of the public address itself (refused,
// no such host, no answer in time, a proxy that would not connect, a peer that
// closed before answering) rather than of one file: `bAnswered` tells whether
// the answer's status line had come.
bool IsPublicAddressFailure(const CBlockingSocketException& e, bool bAnswered);

// Reads one stored file through its public address, with the site client's
// transport (and so its proxy). False, with what failed in `error` (UTF-8), on a
// transport failure, a status other than 200, or a body shorter or longer than
// the answer announced. `folder` is in the folder box's form ("Root", "a/").
// A body longer than `nMaxBytes` (0: no limit) is not read to its end and fails.
// With `run`, a failure of the address itself is kept there, and once it is,
// the read is not tried and fails at once (see CPublicReadRun::PassOver).
bool ReadPublicFile(CSiteManager& site, const PublicSite& where, const std::string& folder,
                    const std::string& name, std::string& bytes, std::string& error,
                    uint64_t nMaxBytes = 0, CPublicReadRun* run = nullptr);

// Where the body of a read goes, piece by piece; false with why (UTF-8) stops the read.
class IPublicBodyStore {
public:
    virtual ~IPublicBodyStore() = default;
    virtual bool Store(const char* data, size_t size, std::string& why) = 0;
};

// ReadPublicFile with the body handed to `store` as it arrives (only the body
// of an answer 200); `nSize` the body's length.
bool ReadPublicFileTo(CSiteManager& site, const PublicSite& where, const std::string& folder,
                      const std::string& name, IPublicBodyStore& store, uint64_t& nSize,
                      std::string& error, uint64_t nMaxBytes = 0, CPublicReadRun* run = nullptr);

// One stored file read into a new temporary file, hashed as it comes. The
// temporary file is removed by the object unless it was moved into place.
class CPublicFileRead {
public:
    CPublicFileRead() = default;
    ~CPublicFileRead();
    CPublicFileRead(const CPublicFileRead&) = delete;
    CPublicFileRead& operator=(const CPublicFileRead&) = delete;

    // Reads as ReadPublicFile does into a temporary file made new in
    // `localFolder` (UTF-8), under a dot name with a random part that
    // `isReserved` (the full paths of files that are to come) does not rule
    // out; with no `localFolder` the bytes are only counted and hashed.
    bool Read(CSiteManager& site, const PublicSite& where, const std::string& folder,
              const std::string& name, const std::string& localFolder,
              const std::function<bool(const std::string&)>& isReserved, uint64_t nMaxBytes,
              std::string& error, CPublicReadRun* run = nullptr);
    // Moves the finished temporary file over `path`, in the same folder, at once.
    bool MoveInto(const std::string& path, std::string& error);
    // Moves it to `path` only while that name is free; `bExists` tells it was not.
    bool MoveIntoFreeName(const std::string& path, bool& bExists, std::string& error);
    // Told the bytes read so far as they come, on the reading thread.
    void SetProgress(std::function<void(uint64_t)> onBytes) { m_fnProgress = std::move(onBytes); }
    // Removes the temporary file, if any.
    void Discard();

    uint64_t Size() const { return m_nSize; }
    const std::string& Hash() const { return m_strHash; }
    const std::string& TemporaryPath() const { return m_strTemporary; }

private:
    std::string m_strTemporary;
    uint64_t m_nSize = 0;
    std::string m_strHash;
    std::function<void(uint64_t)> m_fnProgress;
};

// Whether a file name is one CPublicFileRead gives its temporary files: what a
// run that was killed leaves behind.
bool IsPublicReadTemporaryName(const std::string& name);
