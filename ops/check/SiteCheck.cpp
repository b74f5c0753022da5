#include "ops/check/SiteCheck.h"

#include "platform/Translation.h"

SiteCheckReport CheckSite(const SiteCheckOptions&, const std::function<bool()>&) {
    return {};
}

std::set<std::string> SiteFilesOf(const FolderComparison& comparison) {
    std::set<std::string> files;
    for (const CompareItem& item : comparison.arrItems)
        if (!item.strListedSize.empty())
            files.insert(item.strRelative);
    return files;
}

std::string CheckProblemKindText(CheckProblemKind kind) {
    switch (kind) {
    case CheckProblemKind::BrokenLink:
        return Translate("失效链接");
    case CheckProblemKind::MissingFragment:
        return Translate("找不到锚点");
    case CheckProblemKind::OtherCase:
        return Translate("大小写不符");
    case CheckProblemKind::LocalDiskLink:
        return Translate("指向本机磁盘");
    case CheckProblemKind::UnkeepableName:
        return Translate("网站不能保存的文件名");
    case CheckProblemKind::UnescapedLink:
        return Translate("链接中有未转义的字符");
    case CheckProblemKind::WrongEncoding:
        return Translate("编码与声明不符");
    case CheckProblemKind::UnpublishedOwnLink:
        return Translate("指向不会发布的网站文件");
    }
    return {};
}
