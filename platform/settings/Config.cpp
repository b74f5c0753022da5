#include "platform/settings/Config.h"
#include "platform/FileAccess.h"
#include "platform/Translation.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string ConfigBase() {
    // XDG base directory rules: a relative value is ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    return HomeFolder() + "/.config";
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// `what` names the step with %1 for the path.
std::string SystemError(const char* what, const std::string& path) {
    return TranslateWith(what, {path}) + "：" + ErrnoText(errno);
}

// Makes `path` and its missing parents; the ones made here get `mode`.
bool MakeFolders(const std::string& path, mode_t mode, std::string& error) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        error = SystemError(TR_NOOP("无法使用设置文件夹 %1"), path);
        return false;
    }
    const std::string parent = FolderOf(path);
    if (!parent.empty() && parent != path && !MakeFolders(parent, 0700, error))
        return false;
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        error = SystemError(TR_NOOP("无法创建设置文件夹 %1"), path);
        return false;
    }
    return true;
}

bool PrepareFile(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = SystemError(TR_NOOP("无法打开设置文件 %1"), path);
        return false;
    }
    struct stat st;
    bool ok = true;
    if (fstat(fd, &st) != 0) {
        error = SystemError(TR_NOOP("无法读取设置文件的属性 %1"), path);
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        error = TranslateWith("设置文件 %1 不是普通文件", {path});
        ok = false;
    } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
        error = SystemError(TR_NOOP("无法把设置文件的权限限制为仅本人可读写 %1"), path);
        ok = false;
    }
    close(fd);
    return ok;
}

} // namespace

std::string SitedockConfigPath() {
    return ConfigBase() + "/Sitedock/Sitedock.conf";
}

std::unique_ptr<CSitedockConfig> OpenSitedockConfig(std::string* pstrError) {
    const std::string path = SitedockConfigPath();
    std::string error;
    if (MakeFolders(FolderOf(path), 0700, error))
        PrepareFile(path, error);
    if (pstrError)
        *pstrError = error;

    auto config =
        std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, wxString::FromUTF8(path),
                                       wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    // Values are data: a '$' in a name or an address must stay as typed.
    config->SetExpandEnvVars(false);
    // Rewrites go through a temporary file; it must never be readable by others.
    config->SetUmask(0077);
    return config;
}
