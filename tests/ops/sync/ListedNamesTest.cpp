// Names whose checkbox value holds a reference, served by the emulation in
// each page style: listed, mirrored and saved under the name the site holds.
#include "tests/ops/sync/MirrorFixture.h"

TEST_P(MirrorTest, ANameThatSpellsAReferenceIsTheSiteNameEverywhere) {
    // Each pair spells the same checkbox value; the names differ.
    const std::vector<std::string> names = {"lt<gt&gt;", "lt<gt>", "r&d.htm", "q\"1&quot;.htm",
                                            "q\"1\".htm"};
    std::map<std::string, std::string> site;
    for (const std::string& name : names) {
        site[name] = "bytes of " + name;
        PutFile(Site() / name, site[name]);
    }
    LogIn();
    ASSERT_TRUE(m_site.ListFolder("Root")) << Reported();
    std::vector<std::string> listed;
    for (const RemoteEntry& entry : m_site.m_arrEntries)
        listed.push_back(entry.strName);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);

    CStepLog log;
    const MirrorOutcome outcome = Mirror({}, &log);
    EXPECT_EQ(outcome.nFailed, 0) << (outcome.arrMessages.empty() ? "" : outcome.arrMessages[0]);
    EXPECT_EQ(Tree(Dest()), site) << "saved under the site's names with the site's bytes";
    for (const std::string& name : names)
        EXPECT_EQ(log.steps.count(name), 1u) << name;
}
