// The file-backed registry used where Windows' is not available.
#include "platform/registry.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/registry_file.h"

namespace reg = vellaac::registry;

namespace {

constexpr uint32_t kHandleMagic = 0x4b524c56u;  // "VLRK"
constexpr LONG kErrorBadPathname = 161;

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

reg::Key* find(reg::Hive& hive, reg::Root root, const std::vector<std::string>& path,
               size_t count) {
    reg::Key* key = &hive.root(root);
    for (size_t i = 0; i < count && key != nullptr; ++i) key = key->child(path[i]);
    return key;
}

reg::Key* find(reg::Hive& hive, const KeyRef& ref) {
    return find(hive, ref.root, ref.path, ref.path.size());
}

LONG from_errno(int error, LONG otherwise) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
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

LONG load(const std::string& path, reg::Hive* hive) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ERROR_SUCCESS;
        return from_errno(errno, ERROR_CANTREAD);
    }
    std::string text;
    char buffer[16384];
    LONG result = ERROR_SUCCESS;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = from_errno(errno, ERROR_CANTREAD);
            break;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (result != ERROR_SUCCESS) return result;
    if (!reg::parse(text, hive, nullptr)) return ERROR_BADDB;
    return ERROR_SUCCESS;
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

// Writes the registry beside the file and renames it into place, so that a
// reader sees either the old or the new registry, never a part.
LONG store(const std::string& path, const reg::Hive& hive) {
    // Renaming over the file needs only the folder's permission, so a file
    // made read-only would be replaced silently; refuse, as Windows refuses
    // to change a read-only hive.  The mode bits count even for root.
    struct stat existing;
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && (::access(path.c_str(), W_OK) != 0 || (existing.st_mode & 0222) == 0)) {
        return ERROR_ACCESS_DENIED;
    }
    const std::string text = reg::format(hive);
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return from_errno(errno, ERROR_CANTWRITE);
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0644;
    LONG result = write_all(fd, text);
    if (result == ERROR_SUCCESS && ::fchmod(fd, mode) != 0) {
        result = from_errno(errno, ERROR_CANTWRITE);
    }
    if (result == ERROR_SUCCESS && ::fsync(fd) != 0) result = from_errno(errno, ERROR_CANTWRITE);
    if (::close(fd) != 0 && result == ERROR_SUCCESS) result = from_errno(errno, ERROR_CANTWRITE);
    if (result == ERROR_SUCCESS && ::rename(temp.c_str(), path.c_str()) != 0) {
        result = from_errno(errno, ERROR_CANTWRITE);
    }
    if (result != ERROR_SUCCESS) ::unlink(temp.c_str());
    return result;
}

// The exclusive lock: a flock on a file beside the registry, held by one
// thread of the process at a time (the recursive mutex), possibly across
// several calls.  This is process-wide state by nature: the lock a process
// holds on a file is one.
struct ExclusiveLock {
    std::recursive_mutex mutex;
    int fd = -1;
    int depth = 0;
};

ExclusiveLock& exclusive_lock() {
    static ExclusiveLock lock;
    return lock;
}

LONG acquire(const std::string& path) {
    ExclusiveLock& lock = exclusive_lock();
    lock.mutex.lock();
    if (lock.depth == 0) {
        LONG result = make_parent_folders(path);
        int fd = -1;
        if (result == ERROR_SUCCESS) {
            fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) result = from_errno(errno, ERROR_CANTWRITE);
        }
        while (result == ERROR_SUCCESS && ::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) result = from_errno(errno, ERROR_CANTWRITE);
        }
        if (result != ERROR_SUCCESS) {
            if (fd >= 0) ::close(fd);
            lock.mutex.unlock();
            return result;
        }
        lock.fd = fd;
    }
    ++lock.depth;
    return ERROR_SUCCESS;
}

void release() {
    ExclusiveLock& lock = exclusive_lock();
    if (lock.depth <= 0) return;
    if (--lock.depth == 0) {
        ::flock(lock.fd, LOCK_UN);
        ::close(lock.fd);
        lock.fd = -1;
    }
    lock.mutex.unlock();
}

// Runs a change on the current registry under the lock and writes the
// result when the change reports that it changed something.
template <typename Change>
LONG modify(Change&& change) {
    std::string path;
    LONG result = registry_path(&path);
    if (result != ERROR_SUCCESS) return result;
    result = acquire(path);
    if (result != ERROR_SUCCESS) return result;
    try {
        reg::Hive hive;
        result = load(path, &hive);
        bool changed = false;
        if (result == ERROR_SUCCESS) result = change(hive, &changed);
        if (result == ERROR_SUCCESS && changed) result = store(path, hive);
    } catch (const std::bad_alloc&) {
        result = ERROR_NOT_ENOUGH_MEMORY;
    }
    release();
    return result;
}

template <typename Read>
LONG inspect(Read&& read) {
    std::string path;
    LONG result = registry_path(&path);
    if (result != ERROR_SUCCESS) return result;
    try {
        reg::Hive hive;
        result = load(path, &hive);
        if (result == ERROR_SUCCESS) result = read(hive);
    } catch (const std::bad_alloc&) {
        result = ERROR_NOT_ENOUGH_MEMORY;
    }
    return result;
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
        error = inspect([&](reg::Hive& hive) {
            reg::Key* base = find(hive, ref);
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
        return inspect([&](reg::Hive& hive) {
            reg::Key* target = find(hive, ref);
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
        return inspect([&](reg::Hive& hive) {
            reg::Key* target = find(hive, ref);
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
    try {
        std::string path;
        const LONG result = registry_path(&path);
        if (result != ERROR_SUCCESS) return result;
        return acquire(path);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

void VellaacRegistryEndExclusive() {
    release();
}

#endif  // !_WIN32
