/*
 * Turns the upload queue, the marked listing and the planned deletions into text and back. Writing
 * puts a header first, then one record per line whose first field names its kind, and an end line
 * last; CLine escapes and joins the fields, CFields splits them and decodes them on demand.
 * Reading takes the text whole or not at all. Writer and reader agree on field positions and
 * counts by convention alone, so a change to one needs the same change in the other.
 */
#include "ops/KeptQueue.h"

#include "ops/sync/UploadRecord.h"
#include "platform/FileAccess.h"
#include "platform/SiteFiles.h"

#include <charconv>

namespace {

// Compared whole on reading, so changing it makes texts with the old header unreadable.
constexpr const char* kHeader = "sitedock-queue 1";
constexpr const char* kEnd = "end";

// Tabs, line ends and "%" become %XX, so every field is one run of bytes.
std::string Escape(const std::string& field) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(field.size());
    // The unsigned type matters: as negative signed values, bytes from 0x80 up would pass as below
    // 0x20 and index hex out of range. As it is, they go through unchanged.
    for (unsigned char c : field) {
        if (c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            // A tab, 0x09, becomes "%09", and "%" itself, 0x25, becomes "%25".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Undoes Escape, and fails on a "%" that two hex digits do not follow. On failure `out` holds what
// was decoded so far.
bool Unescape(const std::string& field, std::string& out) {
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        unsigned value = 0;
        // Both digits must be there before from_chars is given their range: "%4" has size 2, so at
        // i = 0 the test 2 >= 2 refuses it.
        if (i + 2 >= field.size())
            return false;
        auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
        // from_chars stops without an error at the first character that is no digit: "%4x" yields
        // 4, and only the end pointer shows that a digit was missing.
        if (error != std::errc() || end != field.data() + i + 3)
            return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

// Builds one line, escaping each field as it is added. The first field must not be empty: a tab is
// put in only when there is text already, so an empty start would vanish and shift the later
// fields.
class CLine {
public:
    void Add(const std::string& field) {
        if (!m_strText.empty())
            m_strText += '\t';
        m_strText += Escape(field);
    }
    void Add(int64_t value) { Add(std::to_string(value)); }
    // Moves the text out, so a CLine serves for one line.
    std::string Take() { return std::move(m_strText) + "\n"; }

private:
    std::string m_strText;
};

// Splits a line at its tabs and keeps the fields escaped until asked for. Two tabs in a row give
// an empty field, so the positions of later fields hold.
class CFields {
public:
    explicit CFields(const std::string& line) {
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // At the last field `tab` is npos, and substr cuts the huge length to what is left.
            m_arrFields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
    }
    size_t Count() const { return m_arrFields.size(); }
    bool Text(size_t i, std::string& out) const {
        return i < m_arrFields.size() && Unescape(m_arrFields[i], out);
    }
    // The whole field must be a number that fits T: "12x", an empty field or an overflow is
    // refused.
    template <typename T> bool Number(size_t i, T& out) const {
        if (i >= m_arrFields.size())
            return false;
        const std::string& f = m_arrFields[i];
        auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), out);
        return error == std::errc() && end == f.data() + f.size();
    }

private:
    std::vector<std::string> m_arrFields;
};

// These words are part of the kept text: renaming one makes a queue written with the old word
// unreadable.
const char* StateName(UploadState state) {
    switch (state) {
    case UploadState::Waiting:
    case UploadState::Sending:
        return "waiting";
    case UploadState::Done:
        return "done";
    case UploadState::Failed:
        return "failed";
    case UploadState::Unknown:
        return "unknown";
    case UploadState::Aborted:
        return "aborted";
    }
    return "waiting";
}

// Searches through StateName, so the words stand in one place. Sending is left out of the list
// because it shares the word of Waiting.
bool StateOf(const std::string& name, UploadState& state) {
    for (UploadState s : {UploadState::Waiting, UploadState::Done, UploadState::Failed,
                          UploadState::Unknown, UploadState::Aborted})
        if (name == StateName(s)) {
            state = s;
            return true;
        }
    return false;
}

const char* KindName(PendingOperation::Kind kind) {
    switch (kind) {
    case PendingOperation::Kind::None:
        return "none";
    case PendingOperation::Kind::Delete:
        return "delete";
    case PendingOperation::Kind::Move:
        return "move";
    }
    return "none";
}

// A new kind needs a word in KindName and a place in this list; with the word alone, its row would
// make the whole text unreadable.
bool KindOf(const std::string& name, PendingOperation::Kind& kind) {
    for (auto k : {PendingOperation::Kind::None, PendingOperation::Kind::Delete,
                   PendingOperation::Kind::Move})
        if (name == KindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

// Fields 1 to 8 are state, percent, bytes sent, total, local path, folder, failure and the proof
// flag; fields 9 to 17 are the proof. On false `item` may be half filled, and the caller drops it.
bool ReadUpload(const CFields& f, UploadItem& item) {
    std::string state, folder;
    int hasProof = 0;
    if (f.Count() < 9 || !f.Text(1, state) || !StateOf(state, item.state) ||
        !f.Number(2, item.nPercent) || !f.Number(3, item.nBytesSent) || !f.Number(4, item.nTotal) ||
        !f.Text(5, item.strLocalPath) || item.strLocalPath.empty() || !f.Text(6, folder) ||
        !f.Text(7, item.strFailure) || !f.Number(8, hasProof))
        return false;
    item.folder = CRemoteFolder::FromText(folder);
    // As the queue names a row it is given: the system's own separators.
    item.strFileName = LocalFileName(item.strLocalPath);
    // Without a proof the line ends at the flag; further fields would contradict it.
    if (!hasProof)
        return f.Count() == 9;
    SentUpload proof;
    std::string proofFolder;
    int before = 0, listed = 0;
    std::string beforeSize;
    // The change time came later: a file without it still loads, as unknown.
    if ((f.Count() != 17 && f.Count() != 18) || !f.Text(9, proofFolder) ||
        !f.Text(10, proof.strName) || !f.Number(11, proof.sent.nSize) ||
        !f.Number(12, proof.sent.nModifiedNs) || !f.Text(13, proof.sent.strHash) ||
        !f.Number(14, before) || !f.Number(15, listed) || !f.Text(16, beforeSize) ||
        (f.Count() == 18 && !f.Number(17, proof.sent.nChangedNs)))
        return false;
    proof.folder = CRemoteFolder::FromText(proofFolder);
    // Field 14 keeps an absent `before` apart from one whose bListed is false.
    if (before)
        proof.before = ListedBefore{listed != 0, beforeSize};
    item.pendingProof = std::move(proof);
    return true;
}

} // namespace

std::string DefaultKeptQueuePath(const std::string& siteId) {
    return JoinLocalPath(LocalFolderOf(CUploadRecord::DefaultPath()),
                         SiteStateFileName(siteId, "queue.txt"));
}

std::string WriteKeptQueue(const KeptQueue& queue) {
    std::string text = std::string(kHeader) + "\n";
    for (const UploadItem& item : queue.arrUploads) {
        CLine line;
        line.Add("upload");
        line.Add(StateName(item.state));
        // A row that was sending is sent again from its start.
        const bool bSending = item.state == UploadState::Sending;
        // A row at 40 percent when written gets -1 and 0 for its percent and bytes sent; its total
        // stays.
        line.Add(bSending ? -1 : item.nPercent);
        line.Add(bSending ? 0 : item.nBytesSent);
        line.Add(item.nTotal);
        line.Add(item.strLocalPath);
        line.Add(item.folder.Text());
        line.Add(bSending ? std::string() : item.strFailure);
        // A proof is written only for an unknown or aborted outcome; in other states it is left
        // out even if set.
        const bool bProof = item.pendingProof && (item.state == UploadState::Unknown ||
                                                  item.state == UploadState::Aborted);
        line.Add(bProof ? 1 : 0);
        if (bProof) {
            const SentUpload& proof = *item.pendingProof;
            line.Add(proof.folder.Text());
            line.Add(proof.strName);
            line.Add(static_cast<int64_t>(proof.sent.nSize));
            line.Add(proof.sent.nModifiedNs);
            line.Add(proof.sent.strHash);
            // Without `before` these three fields are still written, as 0, 0 and an empty one, so
            // that a line with a proof has 18 fields.
            line.Add(proof.before ? 1 : 0);
            line.Add(proof.before && proof.before->bListed ? 1 : 0);
            line.Add(proof.before ? proof.before->strSize : std::string());
            line.Add(proof.sent.nChangedNs);
        }
        text += line.Take();
    }
    // This line must come before its folder and row lines, which the reader refuses while it has
    // no listing.
    if (queue.listing) {
        CLine line;
        line.Add("listing");
        line.Add(queue.listing->folder.Text());
        text += line.Take();
        for (const std::string& folder : queue.listing->arrFolders) {
            CLine folderLine;
            folderLine.Add("folder");
            folderLine.Add(folder);
            text += folderLine.Take();
        }
        for (const RemoteRow& row : queue.listing->rows) {
            CLine rowLine;
            rowLine.Add("row");
            rowLine.Add(row.entry.strName);
            rowLine.Add(row.entry.strSize);
            rowLine.Add(KindName(row.operation.kind));
            rowLine.Add(row.operation.strTargetPath);
            rowLine.Add(row.operation.bDeleteColours ? 1 : 0);
            rowLine.Add(row.operation.bPlanned ? 1 : 0);
            text += rowLine.Take();
        }
    }
    // Each planned deletion carries its own folder, so it can be read without a listing.
    for (const PlannedDeletion& deletion : queue.arrPlannedDeletions) {
        CLine line;
        line.Add("planned");
        line.Add(deletion.folder.Text());
        line.Add(deletion.strName);
        text += line.Take();
    }
    return text + kEnd + "\n";
}

bool ReadKeptQueue(const std::string& text, KeptQueue& queue) {
    // Filled aside and moved into `queue` after the last check, so a refused text leaves the
    // caller's queue as it was.
    KeptQueue read;
    size_t start = 0;
    bool bHeader = false, bEnd = false;
    while (start < text.size()) {
        const size_t newline = text.find('\n', start);
        // The end line needs its line end too: a text that stops right after "end" is refused.
        if (newline == std::string::npos || bEnd)
            return false; // cut short, or something after its end
        const std::string line = text.substr(start, newline - start);
        start = newline + 1;
        if (!bHeader) {
            if (line != kHeader)
                return false;
            bHeader = true;
            continue;
        }
        if (line == kEnd) {
            bEnd = true;
            continue;
        }
        const CFields f(line);
        std::string kind;
        f.Text(0, kind);
        if (kind == "upload") {
            UploadItem item;
            if (!ReadUpload(f, item))
                return false;
            read.arrUploads.push_back(std::move(item));
        } else if (kind == "listing") {
            std::string folder;
            // One listing at most: a second would replace the first and lose its rows.
            if (read.listing || f.Count() != 2 || !f.Text(1, folder))
                return false;
            read.listing.emplace();
            read.listing->folder = CRemoteFolder::FromText(folder);
        } else if (kind == "folder") {
            std::string folder;
            if (!read.listing || f.Count() != 2 || !f.Text(1, folder))
                return false;
            read.listing->arrFolders.push_back(folder);
        } else if (kind == "row") {
            RemoteRow row;
            std::string op;
            int colours = 0, planned = 0;
            if (!read.listing || f.Count() != 7 || !f.Text(1, row.entry.strName) ||
                !f.Text(2, row.entry.strSize) || !f.Text(3, op) ||
                !KindOf(op, row.operation.kind) || !f.Text(4, row.operation.strTargetPath) ||
                !f.Number(5, colours) || !f.Number(6, planned))
                return false;
            row.operation.bDeleteColours = colours != 0;
            row.operation.bPlanned = planned != 0;
            read.listing->rows.push_back(std::move(row));
        } else if (kind == "planned") {
            PlannedDeletion deletion;
            std::string folder;
            if (f.Count() != 3 || !f.Text(1, folder) || !f.Text(2, deletion.strName))
                return false;
            deletion.folder = CRemoteFolder::FromText(folder);
            read.arrPlannedDeletions.push_back(std::move(deletion));
        } else {
            // An unknown kind fails the read instead of being skipped, so no record is lost
            // silently.
            return false;
        }
    }
    // A text cut exactly between two lines gets this far, as does an empty one; only the missing
    // end line gives it away.
    if (!bEnd)
        return false;
    queue = std::move(read);
    return true;
}
