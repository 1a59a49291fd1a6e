// The file-backed registry used where Windows' is not available.
#include "platform/registry.h"

#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/registry_file.h"
#include "platform/registry_internal.h"

namespace reg = vellaac::registry;

namespace {

constexpr uint32_t kHandleMagic = 0x4b524c56u;  // "VLRK"
constexpr LONG kErrorBadPathname = 161;
constexpr LONG kErrorCantResolveFilename = 1921;

}  // namespace

// An open key: the path it names, resolved afresh by every call because
// other processes may change the file in between.
struct HKEY__ {
    uint32_t magic;
    reg::Root root;
    std::vector<std::string> path;
    REGSAM access;
};

namespace {

struct KeyRef {
    reg::Root root;
    std::vector<std::string> path;
    REGSAM access;
};

LONG resolve(HKEY key, KeyRef* out) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(key);
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    reg::Root root;
    switch (value) {
        case 0x80000000u:
            root = reg::Root::kClassesRoot;
            break;
        case 0x80000001u:
            root = reg::Root::kCurrentUser;
            break;
        case 0x80000002u:
            root = reg::Root::kLocalMachine;
            break;
        case 0x80000003u:
            root = reg::Root::kUsers;
            break;
        case 0x80000005u:
            root = reg::Root::kCurrentConfig;
            break;
        default:
            if (value >= 0x80000000u && value <= 0x80000010u) return ERROR_INVALID_HANDLE;
            if (key->magic != kHandleMagic) return ERROR_INVALID_HANDLE;
            out->root = key->root;
            out->path = key->path;
            out->access = key->access;
            return ERROR_SUCCESS;
    }
    out->root = root;
    out->path.clear();
    out->access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
}

bool allowed(const KeyRef& ref, REGSAM needed) {
    return (ref.access & needed) == needed;
}

// Splits a subkey path; null or empty names the key itself.  One trailing
// backslash is tolerated, as Windows does.
LONG split(LPCSTR sub_key, std::vector<std::string>* components) {
    components->clear();
    if (sub_key == nullptr) return ERROR_SUCCESS;
    std::string_view rest(sub_key);
    if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    if (rest.empty()) return ERROR_SUCCESS;
    while (true) {
        const size_t end = rest.find('\\');
        const std::string_view component = rest.substr(0, end);
        if (component.empty()) return kErrorBadPathname;
        if (!reg::valid_key_name(component)) return ERROR_INVALID_PARAMETER;
        components->emplace_back(component);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return ERROR_SUCCESS;
}

// The key at the first count components of path, or null; const or not as
// the hive is.
template <typename HiveType>
auto* find(HiveType& hive, reg::Root root, const std::vector<std::string>& path, size_t count) {
    auto* key = &hive.root(root);
    for (size_t i = 0; i < count && key != nullptr; ++i) key = key->child(path[i]);
    return key;
}

template <typename HiveType>
auto* find(HiveType& hive, const KeyRef& ref) {
    return find(hive, ref.root, ref.path, ref.path.size());
}

LONG from_errno(int error, LONG otherwise) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ELOOP:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return otherwise;
    }
}

LONG registry_path(std::string* path) {
    const char* explicit_path = std::getenv("VELLAAC_REGISTRY");
    if (explicit_path != nullptr && explicit_path[0] != '\0') {
        *path = explicit_path;
        return ERROR_SUCCESS;
    }
    // XDG says a relative XDG_CONFIG_HOME is to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        *path = std::string(config) + "/vellaac/registry.reg";
        return ERROR_SUCCESS;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') return ERROR_CANTOPEN;
    *path = std::string(home) + "/.config/vellaac/registry.reg";
    return ERROR_SUCCESS;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates the folders leading to the file, as a first write needs them.
LONG make_parent_folders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            return from_errno(errno, ERROR_CANTWRITE);
        }
    }
    return ERROR_SUCCESS;
}

// A registry path that is a symbolic link stands for the file it names: that
// file is read, locked and replaced in its own folder, whichever link led to
// it.  Links are followed as the kernel follows them (fs.protected_symlinks):
// in a sticky world-writable folder only a link of the caller's or of the
// folder's owner.
LONG resolve_links(std::string path, std::string* target) {
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat link;
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            // Whatever else is wrong with the path, opening it will tell.
            *target = std::move(path);
            return ERROR_SUCCESS;
        }
        const std::string folder = folder_of(path);
        struct stat dir;
        if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
            (dir.st_mode & S_IWOTH) != 0 && link.st_uid != ::geteuid() &&
            link.st_uid != dir.st_uid) {
            return ERROR_ACCESS_DENIED;
        }
        char text[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
        if (n < 0) return from_errno(errno, ERROR_CANTREAD);
        if (static_cast<size_t>(n) >= sizeof text) return kErrorCantResolveFilename;
        const std::string_view named(text, static_cast<size_t>(n));
        path = named.front() == '/' ? std::string(named) : folder + "/" + std::string(named);
    }
    return kErrorCantResolveFilename;
}

LONG registry_target(std::string* target) {
    std::string path;
    const LONG result = registry_path(&path);
    if (result != ERROR_SUCCESS) return result;
    return resolve_links(std::move(path), target);
}

// Only a regular file holds a registry.  Anything else in its place (a
// folder, a device, a pipe) is refused and never opened: a pipe would block
// its reader, and a device renamed over would be replaced by a file.
LONG check_kind(const std::string& path, struct stat* st, bool* exists) {
    *exists = false;
    if (::lstat(path.c_str(), st) != 0) {
        return errno == ENOENT ? ERROR_SUCCESS : from_errno(errno, ERROR_CANTREAD);
    }
    *exists = true;
    return S_ISREG(st->st_mode) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Opens a file checked by check_kind.  O_NOFOLLOW and O_NONBLOCK: should it
// have been swapped for a link or a pipe since, the open neither follows nor
// waits, and fstat refuses what it opened.
int open_checked(const std::string& path, int flags, LONG* error) {
    const int fd =
        ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno == ENOENT
                     ? ERROR_FILE_NOT_FOUND
                     : from_errno(errno, (flags & O_CREAT) != 0 ? ERROR_CANTWRITE : ERROR_CANTREAD);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = ERROR_ACCESS_DENIED;
        return -1;
    }
    *error = ERROR_SUCCESS;
    return fd;
}

// Which file a registry was read from.  A read registry serves again while
// the file is the same one, unchanged; every write makes a new file (renamed
// into place), so a change shows as another inode, one by hand as another
// size or time.
struct FileId {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool operator==(const FileId&) const = default;
};

FileId file_id(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

LONG read_all(int fd, std::string* text) {
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return from_errno(errno, ERROR_CANTREAD);
        if (n == 0) return ERROR_SUCCESS;
        text->append(buffer, static_cast<size_t>(n));
    }
}

LONG write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return from_errno(errno, ERROR_CANTWRITE);
        done += static_cast<size_t>(n);
    }
    return ERROR_SUCCESS;
}

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// The registry's process-wide state, one by nature: the lock a process holds
// on a file is one, and so is the file it caches.
struct RegistryState {
    // Changes: a flock on a file beside the registry, held by one thread of
    // the process at a time (the recursive mutex), possibly across several
    // calls.  While it is held the calls change working, a copy of the
    // registry made at the first change; the file is written once, when the
    // lock is let go.
    std::recursive_mutex writer;
    std::atomic<std::thread::id> owner;
    int depth = 0;
    int lock_fd = -1;
    std::string target;
    std::unique_ptr<reg::Hive> working;
    bool dirty = false;

    // Reads: the registry last read or written, and which file it is.
    std::mutex cache_mutex;
    std::shared_ptr<const reg::Hive> cached;
    FileId cached_id;

    std::atomic<VellaacRegistryWriteHook> write_hook{nullptr};
};

RegistryState& state() {
    static RegistryState registry;
    return registry;
}

void write_step(VellaacRegistryWriteStep step) {
    if (const VellaacRegistryWriteHook hook = state().write_hook.load()) hook(step);
}

// The registry in the file at path, parsed once for as long as the file
// stays the same.
LONG read_registry(const std::string& path, std::shared_ptr<const reg::Hive>* out) {
    struct stat st;
    bool exists = false;
    LONG result = check_kind(path, &st, &exists);
    if (result != ERROR_SUCCESS) return result;
    FileCloser file{-1};
    if (exists) {
        file.fd = open_checked(path, O_RDONLY, &result);
        if (result == ERROR_FILE_NOT_FOUND) {  // removed meanwhile
            exists = false;
            result = ERROR_SUCCESS;
        }
        if (result != ERROR_SUCCESS) return result;
    }
    FileId id;
    if (exists) {
        if (::fstat(file.fd, &st) != 0) return from_errno(errno, ERROR_CANTREAD);
        id = file_id(st);
    }
    RegistryState& registry = state();
    {
        std::lock_guard<std::mutex> guard(registry.cache_mutex);
        if (registry.cached != nullptr && registry.cached_id == id) {
            *out = registry.cached;
            return ERROR_SUCCESS;
        }
    }
    std::string text;
    if (exists) {
        result = read_all(file.fd, &text);
        if (result != ERROR_SUCCESS) return result;
    }
    auto hive = std::make_shared<reg::Hive>();
    if (!reg::parse(text, hive.get(), nullptr)) return ERROR_BADDB;
    // Changed in place while being read: used this once, not kept.
    const bool same = !exists || (::fstat(file.fd, &st) == 0 && file_id(st) == id);
    if (same) {
        std::lock_guard<std::mutex> guard(registry.cache_mutex);
        registry.cached = hive;
        registry.cached_id = id;
    }
    *out = std::move(hive);
    return ERROR_SUCCESS;
}

// Renaming over the file needs only the folder's permission, so a file made
// read-only would be replaced silently; refuse, as Windows refuses to change
// a read-only hive.  The mode bits count even for root.
LONG check_writable(const std::string& path, struct stat* existing, bool* exists) {
    const LONG result = check_kind(path, existing, exists);
    if (result != ERROR_SUCCESS) return result;
    if (*exists && (::access(path.c_str(), W_OK) != 0 || (existing->st_mode & 0222) == 0)) {
        return ERROR_ACCESS_DENIED;
    }
    if (::access(folder_of(path).c_str(), W_OK | X_OK) != 0)
        return from_errno(errno, ERROR_CANTWRITE);
    return ERROR_SUCCESS;
}

// Temporaries are named <file>.XXXXXX.tmp, the X's mkstemps' letters.
constexpr char kTemporarySuffix[] = ".tmp";
constexpr size_t kTemporarySuffixLength = sizeof kTemporarySuffix - 1;

bool is_temporary_of(std::string_view name, std::string_view file) {
    const size_t length = file.size() + 1 + 6 + kTemporarySuffixLength;
    if (name.size() != length || name.substr(0, file.size()) != file || name[file.size()] != '.' ||
        name.substr(length - kTemporarySuffixLength) != kTemporarySuffix) {
        return false;
    }
    for (char c : name.substr(file.size() + 1, 6)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A writer killed before its rename leaves its temporary behind.  Every
// writer holds the lock from before it makes its temporary until the rename,
// so whatever temporary the lock holder finds is left over.
void remove_stale_temporaries(const std::string& path) {
    DIR* folder = ::opendir(folder_of(path).c_str());
    if (folder == nullptr) return;
    const std::string file = base_name(path);
    while (const dirent* entry = ::readdir(folder)) {
        if (!is_temporary_of(entry->d_name, file)) continue;
        struct stat st;
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

// Writes the registry beside the file and renames it into place, so that a
// reader sees either the old or the new registry, never a part.  The new
// file keeps the old one's owner and mode; where the owner cannot be kept
// (another user's file that the caller may write to), the file is not
// replaced.  *id: the file written.
LONG store(const std::string& path, const reg::Hive& hive, FileId* id) {
    struct stat existing;
    bool exists = false;
    LONG result = check_writable(path, &existing, &exists);
    if (result != ERROR_SUCCESS) return result;
    remove_stale_temporaries(path);
    const std::string text = reg::format(hive);
    std::string temp = path + ".XXXXXX" + kTemporarySuffix;
    const int fd = ::mkostemps(temp.data(), static_cast<int>(kTemporarySuffixLength), O_CLOEXEC);
    if (fd < 0) return from_errno(errno, ERROR_CANTWRITE);
    write_step(VellaacRegistryWriteStep::kTemporaryCreated);
    result = write_all(fd, text);
    if (result == ERROR_SUCCESS) write_step(VellaacRegistryWriteStep::kTemporaryWritten);
    struct stat made;
    if (result == ERROR_SUCCESS && exists && ::fstat(fd, &made) == 0 &&
        (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        result = ERROR_ACCESS_DENIED;
    }
    // After the owner: changing the owner clears the set-ID bits.
    if (result == ERROR_SUCCESS && ::fchmod(fd, exists ? existing.st_mode & 07777 : 0644) != 0) {
        result = from_errno(errno, ERROR_CANTWRITE);
    }
    if (result == ERROR_SUCCESS) write_step(VellaacRegistryWriteStep::kTemporaryOwnerAndMode);
    if (result == ERROR_SUCCESS && ::fsync(fd) != 0) result = from_errno(errno, ERROR_CANTWRITE);
    if (result == ERROR_SUCCESS) write_step(VellaacRegistryWriteStep::kTemporarySynced);
    if (result == ERROR_SUCCESS && ::rename(temp.c_str(), path.c_str()) != 0) {
        result = from_errno(errno, ERROR_CANTWRITE);
    }
    if (result != ERROR_SUCCESS) {
        ::close(fd);
        ::unlink(temp.c_str());
        return result;
    }
    write_step(VellaacRegistryWriteStep::kRenamed);
    // Taken after the rename, which some file systems count as a change.
    *id = ::fstat(fd, &made) == 0 ? file_id(made) : FileId{};
    ::close(fd);
    // The rename itself lasts once the folder is on disk.
    const int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    write_step(VellaacRegistryWriteStep::kFolderSynced);
    return ERROR_SUCCESS;
}

// The lock file, beside the registry file, under the same rules.
LONG open_lock_file(const std::string& target, int* fd) {
    const std::string path = target + ".lock";
    struct stat st;
    bool exists = false;
    LONG result = check_kind(path, &st, &exists);
    if (result != ERROR_SUCCESS) return result;
    *fd = open_checked(path, O_RDWR | O_CREAT, &result);
    return result;
}

// Begins a batch of changes, or joins the one this thread holds.
LONG acquire() {
    RegistryState& registry = state();
    registry.writer.lock();
    if (registry.depth == 0) {
        int fd = -1;
        LONG result;
        try {
            std::string path;
            result = registry_path(&path);
            if (result == ERROR_SUCCESS) result = make_parent_folders(path);
            if (result == ERROR_SUCCESS) result = resolve_links(path, &registry.target);
            // Nothing is made beside what is not a registry.
            struct stat st;
            bool exists = false;
            if (result == ERROR_SUCCESS) result = check_kind(registry.target, &st, &exists);
            if (result == ERROR_SUCCESS) result = open_lock_file(registry.target, &fd);
        } catch (const std::bad_alloc&) {
            result = ERROR_NOT_ENOUGH_MEMORY;
        }
        while (result == ERROR_SUCCESS && ::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) result = from_errno(errno, ERROR_CANTWRITE);
        }
        if (result != ERROR_SUCCESS) {
            if (fd >= 0) ::close(fd);
            registry.writer.unlock();
            return result;
        }
        registry.lock_fd = fd;
        registry.owner.store(std::this_thread::get_id());
    }
    ++registry.depth;
    return ERROR_SUCCESS;
}

// Ends the batch acquire() began or joined; the outermost end writes what the
// batch changed and returns the result of that.
LONG release() {
    RegistryState& registry = state();
    if (registry.depth <= 0 || registry.owner.load() != std::this_thread::get_id()) {
        return ERROR_SUCCESS;
    }
    LONG result = ERROR_SUCCESS;
    if (--registry.depth == 0) {
        if (registry.dirty) {
            FileId id;
            try {
                result = store(registry.target, *registry.working, &id);
            } catch (const std::bad_alloc&) {
                result = ERROR_NOT_ENOUGH_MEMORY;
            }
            if (result == ERROR_SUCCESS) {
                std::lock_guard<std::mutex> guard(registry.cache_mutex);
                registry.cached = std::move(registry.working);
                registry.cached_id = id;
            }
        }
        registry.working.reset();
        registry.dirty = false;
        registry.owner.store(std::thread::id());
        ::flock(registry.lock_fd, LOCK_UN);
        ::close(registry.lock_fd);
        registry.lock_fd = -1;
    }
    registry.writer.unlock();
    return result;
}

// Runs a change on the registry as this thread's batch holds it (a batch of
// its own when none is held).  The first change of a batch finds out whether
// the file can be replaced, so that the call that cannot be carried out
// fails, not the end of the batch.
template <typename Change>
LONG modify(Change&& change) {
    LONG result = acquire();
    if (result != ERROR_SUCCESS) return result;
    RegistryState& registry = state();
    const bool was_dirty = registry.dirty;
    try {
        if (registry.working == nullptr) {
            std::shared_ptr<const reg::Hive> current;
            result = read_registry(registry.target, &current);
            if (result == ERROR_SUCCESS) registry.working = std::make_unique<reg::Hive>(*current);
        }
        bool changed = false;
        if (result == ERROR_SUCCESS) result = change(*registry.working, &changed);
        if (result == ERROR_SUCCESS && changed && !was_dirty) {
            struct stat existing;
            bool exists = false;
            result = check_writable(registry.target, &existing, &exists);
            if (result == ERROR_SUCCESS) registry.dirty = true;
        }
    } catch (const std::bad_alloc&) {
        result = ERROR_NOT_ENOUGH_MEMORY;
    }
    // Until its first change a batch's copy is the file's registry, so a
    // first change that failed is taken back by dropping the copy.
    if (result != ERROR_SUCCESS && !was_dirty) registry.working.reset();
    const LONG written = release();
    return result != ERROR_SUCCESS ? result : written;
}

// Runs a read on the registry as this thread sees it: with the changes of
// the batch it holds, else as the file has it.
template <typename Read>
LONG inspect(Read&& read) {
    try {
        RegistryState& registry = state();
        std::string target;
        if (registry.owner.load() == std::this_thread::get_id()) {
            if (registry.working != nullptr) return read(std::as_const(*registry.working));
            target = registry.target;
        } else {
            const LONG result = registry_target(&target);
            if (result != ERROR_SUCCESS) return result;
        }
        std::shared_ptr<const reg::Hive> hive;
        const LONG result = read_registry(target, &hive);
        if (result != ERROR_SUCCESS) return result;
        return read(*hive);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG new_handle(const KeyRef& ref, const std::vector<std::string>& sub, REGSAM access,
                HKEY* result) {
    auto* handle = new (std::nothrow) HKEY__;
    if (handle == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    try {
        handle->path = ref.path;
        handle->path.insert(handle->path.end(), sub.begin(), sub.end());
    } catch (const std::bad_alloc&) {
        delete handle;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    handle->magic = kHandleMagic;
    handle->root = ref.root;
    handle->access = (access & MAXIMUM_ALLOWED) != 0 ? KEY_ALL_ACCESS : access;
    *result = handle;
    return ERROR_SUCCESS;
}

LONG missing_key(const KeyRef& ref) {
    return ref.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD /*options*/, REGSAM access, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    try {
        KeyRef ref;
        LONG error = resolve(key, &ref);
        if (error != ERROR_SUCCESS) return error;
        std::vector<std::string> sub;
        error = split(sub_key, &sub);
        if (error != ERROR_SUCCESS) return error;
        if (ref.path.size() + sub.size() > reg::kMaxDepth) return ERROR_FILE_NOT_FOUND;
        error = inspect([&](const reg::Hive& hive) {
            const reg::Key* base = find(hive, ref);
            if (base == nullptr) return missing_key(ref);
            for (const std::string& name : sub) {
                base = base->child(name);
                if (base == nullptr) return ERROR_FILE_NOT_FOUND;
            }
            return ERROR_SUCCESS;
        });
        if (error != ERROR_SUCCESS) return error;
        return new_handle(ref, sub, access, result);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD /*reserved*/, LPSTR /*class_name*/,
                     DWORD /*options*/, REGSAM access, const SECURITY_ATTRIBUTES* /*security*/,
                     HKEY* result, DWORD* disposition) {
    if (result == nullptr || sub_key == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    try {
        KeyRef ref;
        LONG error = resolve(key, &ref);
        if (error != ERROR_SUCCESS) return error;
        std::vector<std::string> sub;
        error = split(sub_key, &sub);
        if (error != ERROR_SUCCESS) return error;
        if (ref.path.size() + sub.size() > reg::kMaxDepth) return ERROR_INVALID_PARAMETER;
        bool created_any = false;
        error = modify([&](reg::Hive& hive, bool* changed) {
            reg::Key* base = find(hive, ref);
            if (base == nullptr) return missing_key(ref);
            for (const std::string& name : sub) {
                reg::Key* next = base->child(name);
                if (next == nullptr) {
                    if (!created_any && !allowed(ref, KEY_CREATE_SUB_KEY)) {
                        return ERROR_ACCESS_DENIED;
                    }
                    next = base->add_child(name);
                    created_any = true;
                }
                base = next;
            }
            *changed = created_any;
            return ERROR_SUCCESS;
        });
        if (error != ERROR_SUCCESS) return error;
        error = new_handle(ref, sub, access, result);
        if (error == ERROR_SUCCESS && disposition != nullptr) {
            *disposition = created_any ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
        return error;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD data_size) {
    try {
        KeyRef ref;
        LONG error = resolve(key, &ref);
        if (error != ERROR_SUCCESS) return error;
        if (!allowed(ref, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        if (data == nullptr && data_size != 0) return ERROR_INVALID_PARAMETER;
        const std::string_view name = value_name != nullptr ? value_name : "";
        if (!reg::valid_value_name(name)) return ERROR_INVALID_PARAMETER;
        return modify([&](reg::Hive& hive, bool* changed) {
            reg::Key* target = find(hive, ref);
            if (target == nullptr) return missing_key(ref);
            *changed = target->set_value(name, type, data, data_size);
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                      DWORD* data_size) {
    if (data != nullptr && data_size == nullptr) return ERROR_INVALID_PARAMETER;
    try {
        KeyRef ref;
        LONG error = resolve(key, &ref);
        if (error != ERROR_SUCCESS) return error;
        if (!allowed(ref, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        const std::string_view name = value_name != nullptr ? value_name : "";
        return inspect([&](const reg::Hive& hive) {
            const reg::Key* target = find(hive, ref);
            if (target == nullptr) return missing_key(ref);
            const reg::Value* value = target->value(name);
            if (value == nullptr) return ERROR_FILE_NOT_FOUND;
            if (type != nullptr) *type = value->type;
            const DWORD size = static_cast<DWORD>(value->data.size());
            if (data != nullptr) {
                if (*data_size < size) {
                    *data_size = size;
                    return ERROR_MORE_DATA;
                }
                if (size != 0) std::memcpy(data, value->data.data(), size);
            }
            if (data_size != nullptr) *data_size = size;
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD* /*reserved*/,
                   LPSTR class_name, DWORD* class_size, FILETIME* last_write_time) {
    if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
    try {
        KeyRef ref;
        LONG error = resolve(key, &ref);
        if (error != ERROR_SUCCESS) return error;
        if (!allowed(ref, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
        return inspect([&](const reg::Hive& hive) {
            const reg::Key* target = find(hive, ref);
            if (target == nullptr) return missing_key(ref);
            if (index >= target->children.size()) return ERROR_NO_MORE_ITEMS;
            auto it = target->children.begin();
            std::advance(it, index);
            const std::string& child = it->second->name;
            if (*name_size <= child.size()) return ERROR_MORE_DATA;
            std::memcpy(name, child.c_str(), child.size() + 1);
            *name_size = static_cast<DWORD>(child.size());
            if (class_size != nullptr) {
                if (class_name != nullptr && *class_size > 0) class_name[0] = '\0';
                *class_size = 0;
            }
            if (last_write_time != nullptr) *last_write_time = FILETIME{0, 0};
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
    if (sub_key == nullptr) return ERROR_INVALID_PARAMETER;
    try {
        KeyRef ref;
        LONG error = resolve(key, &ref);
        if (error != ERROR_SUCCESS) return error;
        std::vector<std::string> sub;
        error = split(sub_key, &sub);
        if (error != ERROR_SUCCESS) return error;
        std::vector<std::string> full = ref.path;
        full.insert(full.end(), sub.begin(), sub.end());
        if (full.empty()) return ERROR_ACCESS_DENIED;  // a root key
        if (full.size() > reg::kMaxDepth) return ERROR_FILE_NOT_FOUND;
        return modify([&](reg::Hive& hive, bool* changed) {
            if (find(hive, ref) == nullptr) return missing_key(ref);
            reg::Key* parent = find(hive, ref.root, full, full.size() - 1);
            reg::Key* target = parent != nullptr ? parent->child(full.back()) : nullptr;
            if (target == nullptr) return ERROR_FILE_NOT_FOUND;
            if (!target->children.empty()) return ERROR_ACCESS_DENIED;
            parent->remove_child(full.back());
            *changed = true;
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG RegDeleteValueA(HKEY key, LPCSTR value_name) {
    try {
        KeyRef ref;
        LONG error = resolve(key, &ref);
        if (error != ERROR_SUCCESS) return error;
        if (!allowed(ref, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        const std::string_view name = value_name != nullptr ? value_name : "";
        return modify([&](reg::Hive& hive, bool* changed) {
            reg::Key* target = find(hive, ref);
            if (target == nullptr) return missing_key(ref);
            if (!target->remove_value(name)) return ERROR_FILE_NOT_FOUND;
            *changed = true;
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG RegCloseKey(HKEY key) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(key);
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    // Closing a predefined key is allowed and does nothing.
    if (value >= 0x80000000u && value <= 0x80000010u) return ERROR_SUCCESS;
    if (key->magic != kHandleMagic) return ERROR_INVALID_HANDLE;
    key->magic = 0;
    delete key;
    return ERROR_SUCCESS;
}

LONG VellaacRegistryBeginExclusive() {
    return acquire();
}

LONG VellaacRegistryEndExclusive() {
    return release();
}

void VellaacInternalSetRegistryWriteHookForTests(VellaacRegistryWriteHook hook) {
    state().write_hook.store(hook);
}

#endif  // !_WIN32
