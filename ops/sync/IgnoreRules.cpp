/*
 * Decides which paths below a local folder are left out, by an ordered list of glob rules in the
 * manner of git's ignore files. Text becomes rules in AddLines, first the built-in list from the
 * constructor and then the folder's own file, and the order matters because the last matching rule
 * wins. A query runs from Ignores through IgnoresItself and Decides to MatchIgnorePattern, where a
 * memoised recursive matcher compares bytes. Loading reports a read problem beside the rules, so a
 * caller has to look at both.
 */
#include "ops/sync/IgnoreRules.h"

#include "platform/FileAccess.h"
#include "platform/Translation.h"

#include <cerrno>
#include <system_error>

namespace {

// Editor back-ups and swap files, the desktop's folder notes (in any case, as
// Windows writes them), version control, and the ignore file itself: none of
// them belongs on a web site. Being hidden decides nothing on either system.
constexpr const char* kBuiltInRules = "*~\n"
                                      ".*.swp\n"
                                      "\\#*#\n"
                                      ".DS_Store\n"
                                      "[Tt][Hh][Uu][Mm][Bb][Ss].[Dd][Bb]\n"
                                      "[Dd][Ee][Ss][Kk][Tt][Oo][Pp].[Ii][Nn][Ii]\n"
                                      ".git/\n"
                                      ".svn/\n"
                                      ".sitedockignore\n";

// A set "[...]" at `i` (just past the "["); `end` is put past its "]". False
// for a "[" without an end: it then stands for itself.
bool MatchSet(const std::string& pattern, size_t i, char c, bool& matched, size_t& end) {
    bool bNegated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        bNegated = true;
        ++i;
    }
    bool bFound = false;
    for (size_t j = i; j < pattern.size();) {
        // A "]" right after the opening, or right after the negation, is a member and not the end:
        // "[]a]" holds "]" and "a".
        if (pattern[j] == ']' && j > i) {
            // A set never matches "/", not even a negated one: for "[!a]" against "/" bFound
            // differs from bNegated, yet the last test makes it no match.
            matched = bFound != bNegated && c != '/';
            end = j + 1;
            return true;
        }
        char low = pattern[j++];
        if (low == '\\' && j < pattern.size())
            low = pattern[j++];
        char high = low;
        // A "-" makes a range only when an end comes before the "]": in "[a-]" the "-" is read as
        // a member of its own on the next turn.
        if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
            ++j;
            high = pattern[j++];
            if (high == '\\' && j < pattern.size())
                high = pattern[j++];
        }
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high))
            bFound = true;
    }
    return false;
}

// Holds references only, so both strings must outlive it. The memo has one cell per pair of
// pattern and text positions, both ends included, so a pattern with many stars costs each pair one
// Step instead of exponential backtracking.
class CMatcher {
public:
    CMatcher(const std::string& pattern, const std::string& text)
        : m_pattern(pattern), m_text(text), m_memo((pattern.size() + 1) * (text.size() + 1), -1) {}

    bool Match(size_t p, size_t t) {
        // -1 stands for not yet worked out. The reference survives the recursion in Step because
        // the memo is never resized, and no cell is asked for while it is being filled, since Step
        // calls Match only with a larger p.
        signed char& memo = m_memo[p * (m_text.size() + 1) + t];
        if (memo < 0)
            memo = Step(p, t) ? 1 : 0;
        return memo == 1;
    }

private:
    bool WholeComponentStars(size_t p) const {
        return m_pattern.compare(p, 2, "**") == 0 && (p == 0 || m_pattern[p - 1] == '/') &&
               (p + 2 == m_pattern.size() || m_pattern[p + 2] == '/');
    }

    bool Step(size_t p, size_t t) {
        const std::string& pat = m_pattern;
        if (p == pat.size())
            return t == m_text.size();
        if (WholeComponentStars(p)) {
            if (p + 2 == pat.size()) // "dir/**": everything inside
                return t < m_text.size();
            // "**/": no folder, or any number of whole folders.
            if (Match(p + 3, t))
                return true;
            for (size_t k = t; k < m_text.size(); ++k)
                if (m_text[k] == '/' && Match(p + 3, k + 1))
                    return true;
            return false;
        }
        const char c = pat[p];
        if (c == '*') {
            size_t next = p + 1;
            while (next < pat.size() && pat[next] == '*')
                ++next;
            // The rest of the pattern is tried before the "/" test, so a star can take nothing at
            // all, or end just before a "/" or at the end of the text.
            for (size_t k = t;; ++k) {
                if (Match(next, k))
                    return true;
                if (k == m_text.size() || m_text[k] == '/')
                    return false;
            }
        }
        if (t == m_text.size())
            return false;
        if (c == '?')
            return m_text[t] != '/' && Match(p + 1, t + 1);
        if (c == '[') {
            bool bMatched = false;
            size_t end = 0;
            if (MatchSet(pat, p + 1, m_text[t], bMatched, end))
                return bMatched && Match(end, t + 1);
        }
        if (c == '\\' && p + 1 < pat.size())
            return pat[p + 1] == m_text[t] && Match(p + 2, t + 1);
        return c == m_text[t] && Match(p + 1, t + 1);
    }

    const std::string& m_pattern;
    const std::string& m_text;
    std::vector<signed char> m_memo;
};

// Where the blanks that end a line start, as git trims them: a backslash keeps
// the character after it, so a blank written after one stays.
size_t TrimmedLength(const std::string& line) {
    size_t end = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            end = ++i + 1;
        else if (line[i] != ' ')
            end = i + 1;
    }
    return end;
}

} // namespace

bool MatchIgnorePattern(const std::string& pattern, const std::string& path) {
    return CMatcher(pattern, path).Match(0, 0);
}

CIgnoreRules::CIgnoreRules() {
    AddLines(kBuiltInRules);
}

void CIgnoreRules::AddLines(const std::string& text) {
    // Editors on Windows start a UTF-8 file with a byte order mark; git skips it.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        line.resize(TrimmedLength(line));
        if (line.empty())
            continue;
        Rule rule;
        if (line[0] == '!') {
            rule.bNegated = true;
            line.erase(0, 1);
        } else if (line.compare(0, 2, "\\!") == 0 || line.compare(0, 2, "\\#") == 0) {
            line.erase(0, 1);
        }
        // The trailing "/" goes before the search for an inner one, so "build/" stays unanchored
        // and matches at any depth, while "doc/build/" is anchored.
        if (!line.empty() && line.back() == '/') {
            rule.bFoldersOnly = true;
            line.pop_back();
        }
        if (!line.empty() && line[0] == '/') {
            rule.bAnchored = true;
            line.erase(0, 1);
        }
        if (line.find('/') != std::string::npos)
            rule.bAnchored = true;
        if (line.empty())
            continue;
        rule.strPattern = line;
        m_arrRules.push_back(std::move(rule));
    }
}

// An unanchored pattern sees the last name alone; Ignores asks about each parent folder, which
// covers the names further up.
bool CIgnoreRules::Decides(const Rule& rule, const std::string& path, bool bFolder) const {
    if (rule.bFoldersOnly && !bFolder)
        return false;
    if (rule.bAnchored)
        return MatchIgnorePattern(rule.strPattern, path);
    const size_t slash = path.rfind('/');
    return MatchIgnorePattern(rule.strPattern,
                              slash == std::string::npos ? path : path.substr(slash + 1));
}

bool CIgnoreRules::IgnoresItself(const std::string& path, bool bFolder) const {
    bool bIgnored = false;
    for (const Rule& rule : m_arrRules)
        if (Decides(rule, path, bFolder))
            bIgnored = !rule.bNegated;
    return bIgnored;
}

// For "a/b/c" this asks about "a" and "a/b" as folders, then about the path itself, so a later
// "!a/b/c" cannot bring back a file from an ignored "a".
bool CIgnoreRules::Ignores(const std::string& relative, bool bFolder) const {
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1))
        if (IgnoresItself(relative.substr(0, slash), true))
            return true;
    return IgnoresItself(relative, bFolder);
}

CIgnoreRules LoadIgnoreRules(const std::string& localRoot, std::string& problem) {
    CIgnoreRules rules;
    problem.clear();
    const std::string path = JoinLocalPath(localRoot, kIgnoreFileName);
    const int fd = OpenFileForReading(path);
    if (fd < 0) {
        if (errno != ENOENT)
            problem = TranslateWith("无法读取 %1：%2", {kIgnoreFileName, ErrnoText(errno)});
        return rules;
    }
    std::string text;
    char buffer[16384];
    for (int64_t offset = 0;;) {
        const int64_t got = ReadFileAt(fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            problem = TranslateWith("无法读取 %1：%2", {kIgnoreFileName, ErrnoText(errno)});
            break;
        }
        if (got == 0)
            break;
        text.append(buffer, size_t(got));
        offset += got;
    }
    CloseFile(fd);
    // After a failed read the part that did arrive is still added, so the rules may be incomplete
    // whenever problem is set.
    rules.AddLines(text);
    return rules;
}

bool IsIgnoredBelow(const std::string& localRoot, const std::string& relative, bool bFolder) {
    std::string problem;
    const CIgnoreRules rules = LoadIgnoreRules(localRoot, problem);
    // Rules that cannot be read could have left anything out: nothing goes.
    return !problem.empty() || rules.Ignores(relative, bFolder);
}
