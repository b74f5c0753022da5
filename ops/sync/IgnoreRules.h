#pragma once

#include <string>
#include <vector>

// Which names below a published folder are never published nor deleted on the
// service: editor, system and version-control files, and the patterns of a
// ".sitedockignore" in the folder itself, written as in a .gitignore file.
class CIgnoreRules {
public:
    // The built-in rules only.
    CIgnoreRules();

    // Adds the lines of an ignore file, after the rules already held (the last
    // rule that matches a name decides).
    void AddLines(const std::string& text);

    // `relative`: "/"-separated below the folder, no "/" at its end. A name in
    // an ignored folder is ignored, whatever later rules say, as git does.
    bool Ignores(const std::string& relative, bool bFolder) const;

private:
    struct Rule {
        std::string strPattern; // without "!", the anchoring "/" and the trailing "/"
        bool bNegated = false;
        bool bFoldersOnly = false;
        bool bAnchored = false; // matched against the whole path, else against each name
    };
    bool Decides(const Rule& rule, const std::string& path, bool bFolder) const;
    bool IgnoresItself(const std::string& path, bool bFolder) const;

    std::vector<Rule> m_arrRules;
};

inline constexpr const char* kIgnoreFileName = ".sitedockignore";

// The rules for a local folder: the built-in ones and its ignore file, if it
// has one. A file that is there but cannot be read is a problem (UTF-8 in
// `problem`): what it would leave out is not known.
CIgnoreRules LoadIgnoreRules(const std::string& localRoot, std::string& problem);

// Whether keeping `localRoot` up to date leaves `relative` out, by the same rules.
bool IsIgnoredBelow(const std::string& localRoot, const std::string& relative, bool bFolder);

// Matches one glob pattern of the ignore syntax ("*" and "?" within a name,
// "[...]" sets, "**" across folders) against a whole "/"-separated path.
bool MatchIgnorePattern(const std::string& pattern, const std::string& path);
