#include "site/files/StaticFiles.h"

#include "site/core/Answers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace site {

std::string ContentTypeFor(const std::string& name)
{
    auto endsWith = [&](const char* ext) {
        const size_t n = strlen(ext);
        return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
    };
    if (endsWith(".txt"))
        return "text/plain; charset=Shift_JIS";
    if (endsWith(".zip"))
        return "application/zip";
    if (endsWith(".html"))
        return "text/html; charset=UTF-8";
    return "application/octet-stream";
}

std::shared_ptr<const http::OpenFile> OpenFiles::Get(int folderFd, const std::string& name)
{
    struct stat st {};
    if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = kept_.find(name);
        if (it != kept_.end() && it->second.id == IdentityOf(st))
            return it->second.file;
    }
    // Opened without following a symbolic link, and kept as what it is once open.
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    auto file = std::make_shared<const http::OpenFile>(fd, int64_t(st.st_size));
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.size() >= kMostKept)
        kept_.clear();  // names beyond the lists and the package: start afresh
    kept_[name] = {IdentityOf(st), file};
    return file;
}

StaticFiles::~StaticFiles()
{
    if (folderFd_ >= 0)
        close(folderFd_);
}

bool StaticFiles::Open()
{
    folderFd_ = open(site_.config.publicDir.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0)
        site_.log.Line("cannot open the served folder " + site_.config.publicDir.toStdString());
    return folderFd_ >= 0;
}

http::Response StaticFiles::Serve(const std::string& name)
{
    http::Response res;
    // Looked up relative to the served folder, never through a symbolic link, and only a
    // plain file: nothing outside the folder can be reached by any name.
    if ((res.file = files_.Get(folderFd_, name))) {
        res.headers = {{"Content-Type", ContentTypeFor(name)}, {"Cache-Control", "no-cache"}};
        return res;
    }
    const PageContext context = site_.Pages();
    return NotFound(&context);
}

}  // namespace site
