#pragma once
// The served folder's files: a GET names a plain file of the folder by a file's row of the
// address table (a plain name: letters, digits, "_", "-", ".", not starting with "." or "-"),
// opened relative to the folder without following a symbolic link, so nothing outside it can be
// reached by any name.
#include "site/core/SiteContext.h"
#include "site/http/Http.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace site {

// The type an answer gives a served file, by its name.
std::string ContentTypeFor(const std::string& name);

// The served folder's files kept open while each stays the same file (the lists are written
// beside themselves and renamed over, so a new list is a new file): a GET then costs one stat by
// name, and the answers send from the page cache.
class OpenFiles {
public:
    // The file the served folder holds under name, when it is a plain file; null when not.
    std::shared_ptr<const http::OpenFile> Get(int folderFd, const std::string& name);

private:
    static constexpr size_t kMostKept = 256;
    struct Identity {
        dev_t device;
        ino_t inode;
        time_t seconds;
        long nanoseconds;
        off_t size;
        bool operator==(const Identity&) const = default;
    };
    static Identity IdentityOf(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
    }
    struct Entry {
        Identity id{};
        std::shared_ptr<const http::OpenFile> file;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> kept_;
};

// The static-file service: answers a GET of a file of the served folder, or 404.
class StaticFiles {
public:
    explicit StaticFiles(SiteContext& site) : site_(site) {}
    ~StaticFiles();
    StaticFiles(const StaticFiles&) = delete;
    StaticFiles& operator=(const StaticFiles&) = delete;

    // Opens the served folder; false (and logged) when it cannot.
    bool Open();
    // name: as a file's row of the address table reads it.
    http::Response Serve(const std::string& name);

private:
    SiteContext& site_;
    OpenFiles files_;
    int folderFd_ = -1;
};

}  // namespace site
