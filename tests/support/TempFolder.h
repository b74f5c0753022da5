/*
 * Creates a randomly named folder on construction and deletes its whole tree on destruction, so
 * the folder lives exactly as long as the object; copying is disabled because two owners would
 * delete the same tree.
 */
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder, open to its owner only,
// removed with everything in it when the test is done. Its path is UTF-8.
class CTempFolder {
public:
    explicit CTempFolder(const std::string& prefix = "sitedock-test") {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                base / (prefix + "-" + std::to_string(random()));
            std::error_code error;
            // False means either that the name is taken or that creation failed; both move on to
            // another random name, and after 100 tries the constructor throws.
            if (!std::filesystem::create_directory(candidate, error))
                continue;
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            const std::u8string text = candidate.u8string();
            m_strPath.assign(text.begin(), text.end());
            m_path = candidate;
            return;
        }
        throw std::runtime_error("cannot make a temporary folder in " + base.string());
    }
    ~CTempFolder() {
        std::error_code ignored;
        // The error_code overload is used because an exception leaving a destructor would end the
        // test program.
        std::filesystem::remove_all(m_path, ignored);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_strPath; }

private:
    std::filesystem::path m_path;
    std::string m_strPath;
};
