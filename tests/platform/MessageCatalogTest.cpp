// The catalog reader stands in for gettext where there is none. A catalog file
// can be cut short or damaged on disk: then it is no catalog at all, never a
// crash or a read past its end. The catalogs are compiled from
// catalog-test.po by msgfmt in both byte orders, beside the test program.
#include "platform/MessageCatalog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/Utf8Path.h"

namespace {

// ctest runs the program in its build folder, where the catalogs are compiled.
std::vector<char> CompiledCatalog(bool bBigEndian) {
    const char* name = bBigEndian ? "catalog-test-be.mo" : "catalog-test-le.mo";
    std::ifstream file(name, std::ios::binary);
    EXPECT_TRUE(file) << name << " is not in the working folder";
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

struct CatalogFile {
    std::vector<char> bytes;
    bool bBigEndian;

    uint32_t Word(size_t offset) const {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = static_cast<unsigned char>(bytes.at(offset + (bBigEndian ? i : 3 - i)));
            value = value << 8 | b;
        }
        return value;
    }
    void SetWord(size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.at(offset + (bBigEndian ? 3 - i : i)) = static_cast<char>(value >> (8 * i));
    }
    // Where the table entry (length, offset) of the entry for `text` is.
    size_t OriginalEntry(const std::string& text) const { return Entry(12, text); }
    size_t TranslationEntry(const std::string& text) const { return Entry(16, text); }

private:
    size_t Entry(size_t table, const std::string& text) const {
        for (uint32_t i = 0; i < Word(8); ++i) {
            const size_t original = Word(12) + 8 * i;
            if (std::string(bytes.data() + Word(original + 4), Word(original)) == text)
                return Word(table) + 8 * i;
        }
        ADD_FAILURE() << "no entry for " << text;
        return 0;
    }
};

class MessageCatalog : public testing::TestWithParam<bool> {};

TEST_P(MessageCatalog, GivesThePluralFormForTheCount) {
    CMessageCatalog catalog;
    ASSERT_TRUE(catalog.Parse(CompiledCatalog(GetParam())));
    EXPECT_STREQ(catalog.FindPlural("一个文件", 1), "one file");
    EXPECT_STREQ(catalog.FindPlural("一个文件", 0), "%1 files");
    EXPECT_STREQ(catalog.FindPlural("一个文件", 2), "%1 files");
    // A text with one form gives it for every count.
    EXPECT_STREQ(catalog.FindPlural("就绪", 2), "Ready");
    EXPECT_EQ(catalog.FindPlural("没有翻译", 2), nullptr);
}

TEST_P(MessageCatalog, GivesTheTranslationsThatHaveOne) {
    CMessageCatalog catalog;
    ASSERT_TRUE(catalog.Parse(CompiledCatalog(GetParam())));
    const struct {
        const char* pszText;
        const char* pszExpected; // null: the text stays as written
    } kCases[] = {
        {"就绪", "Ready"},
        {"上传 %1 失败", "Uploading %1 failed"},
        {"一个文件", "one file"}, // the singular of a plural entry
        {"不在目录中", nullptr},  // a miss
        {"没有翻译", nullptr},    // left untranslated
        {"未定", nullptr},        // fuzzy: msgfmt leaves it out
        {"退出", nullptr},        // only in a context
        {"", nullptr},            // the catalog's header
        {"就", nullptr},          // a prefix is no match
    };
    for (const auto& c : kCases) {
        const char* found = catalog.Find(c.pszText);
        if (c.pszExpected)
            EXPECT_STREQ(found, c.pszExpected) << c.pszText;
        else
            EXPECT_EQ(found, nullptr) << c.pszText << " gave " << found;
    }
}

TEST_P(MessageCatalog, AnEntryWithAnEmptyTranslationKeepsTheText) {
    CatalogFile file{CompiledCatalog(GetParam()), GetParam()};
    // Point "就绪"'s translation at the header's closing NUL: a well-formed empty text.
    const size_t header = file.TranslationEntry("");
    const size_t ready = file.TranslationEntry("就绪");
    file.SetWord(ready, 0);
    file.SetWord(ready + 4, file.Word(header + 4) + file.Word(header));
    CMessageCatalog catalog;
    ASSERT_TRUE(catalog.Parse(file.bytes));
    EXPECT_EQ(catalog.Find("就绪"), nullptr);
    EXPECT_STREQ(catalog.Find("上传 %1 失败"), "Uploading %1 failed");
}

TEST_P(MessageCatalog, EveryShortenedFileIsNoCatalog) {
    const std::vector<char> whole = CompiledCatalog(GetParam());
    for (size_t size = 0; size < whole.size(); ++size) {
        CMessageCatalog catalog;
        EXPECT_FALSE(catalog.Parse(std::vector<char>(whole.begin(), whole.begin() + size))) << size;
        EXPECT_EQ(catalog.Find("就绪"), nullptr) << size;
    }
}

TEST_P(MessageCatalog, ADamagedFileIsNoCatalog) {
    const struct {
        const char* pszDamage;
        std::function<void(CatalogFile&)> damage;
    } kCases[] = {
        {"not a catalog", [](CatalogFile& f) { f.bytes[0] = 'x'; }},
        {"a later revision", [](CatalogFile& f) { f.SetWord(4, 2u << 16); }},
        {"more entries than the file holds", [](CatalogFile& f) { f.SetWord(8, 0x7FFFFFFF); }},
        {"the table of texts past the end", [](CatalogFile& f) { f.SetWord(12, 0xFFFFFFF8); }},
        {"the table of translations past the end",
         [](CatalogFile& f) { f.SetWord(16, static_cast<uint32_t>(f.bytes.size()) - 4); }},
        {"a text past the end",
         [](CatalogFile& f) { f.SetWord(f.OriginalEntry("就绪") + 4, 0xFFFFFFF0); }},
        {"a translation's length past the end",
         [](CatalogFile& f) { f.SetWord(f.TranslationEntry("就绪"), 0xFFFFFFFF); }},
        {"a translation that runs to the last byte",
         [](CatalogFile& f) {
             const size_t entry = f.TranslationEntry("就绪");
             f.SetWord(entry, static_cast<uint32_t>(f.bytes.size()) - f.Word(entry + 4));
         }},
        {"a text without its closing NUL",
         [](CatalogFile& f) {
             f.SetWord(f.OriginalEntry("就绪"), f.Word(f.OriginalEntry("就绪")) - 1);
         }},
    };
    for (const auto& c : kCases) {
        CatalogFile file{CompiledCatalog(GetParam()), GetParam()};
        c.damage(file);
        CMessageCatalog catalog;
        EXPECT_FALSE(catalog.Parse(file.bytes)) << c.pszDamage;
        EXPECT_EQ(catalog.Find("就绪"), nullptr) << c.pszDamage;
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, MessageCatalog, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

TEST(MessageCatalogFile, LoadsFromAFolderWithAChineseName) {
    std::random_device random;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         Utf8Path("sitedock-目录-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    const std::string path =
        reinterpret_cast<const char*>((folder / "sitedock.mo").u8string().c_str());
    {
        const std::vector<char> bytes = CompiledCatalog(false);
        std::ofstream(folder / "sitedock.mo", std::ios::binary)
            .write(bytes.data(), std::ssize(bytes));
    }
    CMessageCatalog catalog;
    EXPECT_TRUE(catalog.Load(path));
    EXPECT_STREQ(catalog.Find("就绪"), "Ready");
    EXPECT_FALSE(catalog.Load(path + ".missing"));
    EXPECT_EQ(catalog.Find("就绪"), nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
