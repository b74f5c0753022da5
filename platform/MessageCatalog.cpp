#include "platform/MessageCatalog.h"

#include "platform/FileAccess.h"

#include <cstdint>
#include <cstring>

namespace {

// 0x950412de, as it stands in a file of either byte order.
constexpr std::string_view kMagicLittle("\xde\x12\x04\x95", 4);
constexpr std::string_view kMagicBig("\x95\x04\x12\xde", 4);
constexpr size_t kHeaderSize = 28;
// The program's own catalog is some tens of kilobytes; a file far beyond that
// is not one of ours.
constexpr int64_t kLargestCatalog = 16 << 20;

class CCatalogBytes {
public:
    CCatalogBytes(const std::vector<char>& bytes, bool bBigEndian)
        : m_bytes(bytes), m_bBigEndian(bBigEndian) {}

    // The 32-bit number at `offset`; false when it lies past the end.
    bool Number(uint64_t offset, uint32_t& value) const {
        if (offset > m_bytes.size() || m_bytes.size() - offset < 4)
            return false;
        unsigned char b[4];
        std::memcpy(b, m_bytes.data() + offset, 4);
        value = m_bBigEndian
                    ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                    : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
        return true;
    }

    // Entry `index` of the table at `table`: a text of `length` bytes that
    // must end in the NUL msgfmt writes after it, so it can be handed out as is.
    bool Text(uint32_t table, uint32_t index, std::string_view& text) const {
        uint32_t length = 0, offset = 0;
        const uint64_t entry = uint64_t(table) + uint64_t(index) * 8;
        if (!Number(entry, length) || !Number(entry + 4, offset))
            return false;
        if (uint64_t(offset) + length >= m_bytes.size() || m_bytes[offset + length] != '\0')
            return false;
        text = std::string_view(m_bytes.data() + offset, length);
        return true;
    }

private:
    const std::vector<char>& m_bytes;
    bool m_bBigEndian;
};

} // namespace

bool CMessageCatalog::Parse(std::vector<char> bytes) {
    m_mapTranslations.clear();
    m_bytes = std::move(bytes);
    std::unordered_map<std::string_view, std::string_view> translations;
    const std::string_view magic(m_bytes.data(), m_bytes.size() >= kHeaderSize ? 4 : 0);
    if (magic == kMagicLittle || magic == kMagicBig) {
        CCatalogBytes file(m_bytes, magic == kMagicBig);
        uint32_t revision = 0, count = 0, originals = 0, translated = 0;
        bool bOk = file.Number(4, revision) && file.Number(8, count) &&
                   file.Number(12, originals) && file.Number(16, translated) &&
                   (revision >> 16) <= 1 && uint64_t(count) * 8 <= m_bytes.size();
        for (uint32_t i = 0; bOk && i < count; ++i) {
            std::string_view original, translation;
            bOk = file.Text(originals, i, original) && file.Text(translated, i, translation);
            if (!bOk)
                break;
            // A text with a plural form is its singular up to the NUL; the
            // header (the empty text) and untranslated entries are not used.
            original = original.substr(0, std::strlen(original.data()));
            if (!original.empty() && translation.data()[0] != '\0')
                translations.emplace(original, translation);
        }
        if (bOk)
            m_mapTranslations = std::move(translations);
    }
    if (m_mapTranslations.empty())
        m_bytes.clear();
    return !m_mapTranslations.empty();
}

bool CMessageCatalog::Load(const std::string& utf8Path) {
    m_mapTranslations.clear();
    m_bytes.clear();
    const int fd = OpenFileForReading(utf8Path);
    if (fd < 0)
        return false;
    int64_t size = 0;
    timespec modified{};
    std::vector<char> bytes;
    bool bRead = ReadFileStamp(fd, size, modified) && size > 0 && size <= kLargestCatalog;
    if (bRead) {
        bytes.resize(static_cast<size_t>(size));
        int64_t have = 0;
        while (bRead && have < size) {
            const int64_t got =
                ReadFileAt(fd, bytes.data() + have, static_cast<size_t>(size - have), have);
            bRead = got > 0;
            have += bRead ? got : 0;
        }
    }
    CloseFile(fd);
    return bRead && Parse(std::move(bytes));
}

const char* CMessageCatalog::Find(std::string_view text) const {
    auto it = m_mapTranslations.find(text);
    return it == m_mapTranslations.end() ? nullptr : it->second.data();
}

const char* CMessageCatalog::FindPlural(std::string_view text, unsigned long n) const {
    auto it = m_mapTranslations.find(text);
    if (it == m_mapTranslations.end())
        return nullptr;
    // The forms follow one another, each ended by a NUL.
    std::string_view forms = it->second;
    const size_t end = forms.find('\0');
    if (n == 1 || end == std::string_view::npos || end + 1 >= forms.size())
        return forms.data();
    return forms.data() + end + 1;
}
