// The folders synchronized browsing pairs: one mapping, used both ways, on
// the system it runs on (under Wine too, with Windows' paths).
#include "ops/sync/SyncNames.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "tests/support/ServiceText.h"

#include <gtest/gtest.h>

namespace {

#ifdef _WIN32
const std::string kLocalBase = "C:\\Users\\王 小明\\我的 网站";
#else
const std::string kLocalBase = "/home/王 小明/我的 网站";
#endif

FolderPair Pair() {
    return {kLocalBase, CRemoteFolder::FromText(Service("主页/"))};
}

// Names ("/" between them, UTF-8) below both bases.
std::string Local(const std::string& relative) {
    return relative.empty() ? kLocalBase : JoinLocalPath(kLocalBase, relative);
}
std::string Remote(const std::string& relative) {
    return Service("主页/" + relative + (relative.empty() ? "" : "/"));
}

TEST(FolderMatchingTest, FoldersBelowTheBasesMatchBothWays) {
    const char* const cases[] = {
        "",                       // the bases themselves
        "图片",                   //
        "图片/2024 年/旅行 照片", // spaces, several levels
        "it's 'mine'",            // quotes the local system takes
        "A&B ~ #1",               //
    };
    for (const char* relative : cases) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(MatchingFolder(Pair(), FolderSide::Remote, Remote(relative), false),
                  Local(relative));
        EXPECT_EQ(MatchingFolder(Pair(), FolderSide::Local, Local(relative), false),
                  Remote(relative));
    }
    // A trailing separator on the local side is the same folder.
    EXPECT_EQ(MatchingFolder(Pair(), FolderSide::Local, Local("图片") + LocalSeparator(), false),
              Remote("图片"));
}

TEST(FolderMatchingTest, FoldersOutsideTheBasesOrWithNamesThatCannotGoOverMatchNothing) {
    const std::string remoteCases[] = {
        "",                         // the root, above the base
        Service("其他/"),           // beside it
        Service("主页二/"),         // a name that starts as the base's
        Service("主页/") + "\x81/", // not GB18030: no local name for it
        Service("主页/") + "../",   // a name that leads elsewhere locally
        Service("主页/") + "a\\b/", // Windows would part it; elsewhere a plain name
    };
    for (const std::string& remote : remoteCases) {
        SCOPED_TRACE(ServiceToUtf8(remote));
        const auto local = MatchingFolder(Pair(), FolderSide::Remote, remote, false);
#ifndef _WIN32
        if (remote == remoteCases[5]) {
            EXPECT_EQ(local, Local("a\\b"));
            continue;
        }
#endif
        EXPECT_EQ(local, std::nullopt);
    }
    const std::string localCases[] = {
        LocalFolderOf(kLocalBase),         // above the base
        kLocalBase + "2",                  // a name that starts as the base's
        JoinLocalPath(kLocalBase, "\xFF"), // not UTF-8: no name on the site
    };
    for (const std::string& local : localCases) {
        SCOPED_TRACE(local);
        EXPECT_EQ(MatchingFolder(Pair(), FolderSide::Local, local, false), std::nullopt);
    }
    // A double quote is a name on Linux, but none on Windows.
    const auto quoted = MatchingFolder(Pair(), FolderSide::Remote, Remote("say \"hi\""), false);
#ifdef _WIN32
    EXPECT_EQ(quoted, std::nullopt);
#else
    EXPECT_EQ(quoted, Local("say \"hi\""));
#endif
}

TEST(FolderMatchingTest, ALocalSideThatIgnoresCaseFindsTheBaseInAnyCase) {
    FolderPair pair = Pair();
    pair.strLocal = JoinLocalPath(LocalFolderOf(kLocalBase), "Site");
    const std::string other = JoinLocalPath(LocalFolderOf(kLocalBase), "SITE/Docs");
    EXPECT_EQ(MatchingFolder(pair, FolderSide::Local, other, false), std::nullopt);
    // The names below keep the case they have: the site's are its own.
    EXPECT_EQ(MatchingFolder(pair, FolderSide::Local, other, true), Remote("Docs"));
}

TEST(FolderMatchingTest, TheSitesRootAsBaseHoldsEveryFolder) {
    FolderPair pair = Pair();
    pair.remote = CRemoteFolder();
    EXPECT_EQ(MatchingFolder(pair, FolderSide::Remote, "", false), kLocalBase);
    EXPECT_EQ(MatchingFolder(pair, FolderSide::Remote, Service("图片/"), false), Local("图片"));
    EXPECT_EQ(MatchingFolder(pair, FolderSide::Local, kLocalBase, false), "");
    EXPECT_EQ(MatchingFolder(pair, FolderSide::Local, Local("图片"), false), Service("图片/"));
}

} // namespace
