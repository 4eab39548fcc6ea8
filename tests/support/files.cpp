/*
 * Gives tests a scratch folder and simple access to files, pipes and folder listings. The folder
 * belongs to its temp_dir object: the constructor creates it and the destructor deletes it, so
 * paths made from it are good only while the object lives. Most failures to read, write or create
 * throw, while the queries answer with a plain value.
 */
#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would land in the root directory.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/dcmtest.XXXXXX";
    // mkdtemp replaces the X's inside tmpl, so path can only be taken from it afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // Restore permissions that a test may have taken away, so that removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Done before the iterator steps on, since that step opens the folder. Symbolic links are
        // left out because chmod would change their target, which may lie outside.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path.c_str(), 0700);
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

bytes read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    bytes b;
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    return b;
}

void write_file(const std::string& path, const bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    // Nothing is written for empty data, but fopen has already created or emptied the file.
    bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose stands first so that it runs even after a failed write. Buffered bytes may reach the
    // disk only here, so its result counts too.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link exists here, while file_size
    // reports -1 for it.
    return ::lstat(path.c_str(), &st) == 0;
}

long file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::thread feed_named_pipe(const std::string& path, bytes data) {
    // Made before the thread starts, so the pipe is there when this function returns and a failure
    // throws to the caller.
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
    return std::thread([path, data = std::move(data)] {
        // Without a reader this never returns, and neither does a join of the thread.
        int fd = ::open(path.c_str(), O_WRONLY);  // waits for the reader
        if (fd < 0) return;
        ssize_t w = ::write(fd, data.data(), data.size());
        (void)w;
        ::close(fd);
    });
}

bytes slice(const bytes& b, std::size_t offset, std::size_t length) {
    if (offset > b.size()) return {};
    // Cut off at the end of b: offset 8 and length 5 in 10 bytes give the last two.
    std::size_t end = std::min(b.size(), offset + length);
    return bytes(b.begin() + static_cast<std::ptrdiff_t>(offset), b.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string real_archives_path() {
    const char* dir = std::getenv("DCM_REAL_ARCHIVES");
    return dir && *dir ? dir : std::string(SHARED_DIR) + "/real-archives";
}

std::string real_archives_dir() {
    std::string dir = real_archives_path();
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : "";
}

std::vector<std::string> listing(const temp_dir& d) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(d.path))
        names.push_back(std::filesystem::relative(entry.path(), d.path).string());
    // Folder iteration has no fixed order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
