#include "platform/objects/object_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

#include "platform/objects/namespace_lock.h"
#include "platform/objects/object_dir.h"
#include "platform/objects/roots.h"

namespace care::platform {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMagic = 0x4a424f43;  // "COBJ"
constexpr uint32_t kVersion = 6;
constexpr char kNamespaceLock[] = ".lock";  // object file names never start with a dot
constexpr int kObjectFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
constexpr std::size_t kMaxDataSize = std::size_t{1} << 40;

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

static_assert(sizeof(ObjectHeader) <= 4096, "the header fits the first page");

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void Reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd_;
};

void SetError(ObjectError* error, ObjectError value) {
    if (error) *error = value;
}

ObjectError FromErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return ObjectError::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ObjectError::AccessDenied;
        case ENOSPC:
            return ObjectError::NoSpace;
        default:
            return ObjectError::Failed;
    }
}

// Files of the namespace belong to the admin group (to root alone when the
// group is missing), whatever the umask. A creator that may not give the file
// away leaves its own group: only the directory's members reach it anyway.
void GiveToAdminGroup(int fd) {
    if (auto gid = AdminGroupId()) {
        int given = fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(*gid));
        (void)given;  // best effort, see above
    }
    fchmod(fd, 0660);
}

// Takes the namespace lock (namespace_lock.h): an flock on dir/.lock,
// released when the returned descriptor closes.
Fd LockNamespace(const fs::path& dir, bool create, ObjectError* error) {
    const fs::path path = dir / kNamespaceLock;
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
    Fd fd(open(path.c_str(), kFlags));
    if (!fd && errno == ENOENT && create) {
        fd = Fd(open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0660));
        if (fd)
            GiveToAdminGroup(fd.get());
        else if (errno == EEXIST)
            fd = Fd(open(path.c_str(), kFlags));
    }
    if (!fd) {
        SetError(error, FromErrno(errno));
        return fd;
    }
    if (!TakeNamespaceLock(fd.get())) {
        SetError(error, ObjectError::Failed);
        return Fd();
    }
    return fd;
}

// Sets, converts or drops this open file description's lock on the whole file.
bool OfdLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether another open file description holds a lock: a live handle.
// Whether another open file description holds a lock on the file; nothing
// when the kernel would not say.
std::optional<bool> LockHeldElsewhere(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return std::nullopt;
    return lock.l_type != F_UNLCK;
}

bool HeldElsewhere(int fd) { return LockHeldElsewhere(fd).value_or(false); }

std::unique_ptr<ObjectFile> MapObject(Fd fd, std::size_t length, const fs::path& dir, const std::string& fileName) {
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (base == MAP_FAILED) return nullptr;
    auto file = std::make_unique<ObjectFile>();
    file->fd = fd.release();
    file->base = static_cast<std::byte*>(base);
    file->length = length;
    file->dir = dir;
    file->fileName = fileName;
    return file;
}

// Maps an object that a live process holds, taking a shared lock on it.
std::unique_ptr<ObjectFile> AttachLive(Fd fd, ObjectKind kind, const fs::path& dir, const std::string& fileName,
                                       ObjectError* error, bool hold = true) {
    struct stat st {};
    if ((hold && !OfdLock(fd.get(), F_RDLCK)) || fstat(fd.get(), &st) != 0 ||
        static_cast<std::size_t>(st.st_size) < PageSize()) {
        SetError(error, ObjectError::Failed);
        return nullptr;
    }
    auto file = MapObject(std::move(fd), static_cast<std::size_t>(st.st_size), dir, fileName);
    if (!file) {
        SetError(error, ObjectError::Failed);
        return nullptr;
    }
    const ObjectHeader& header = file->Header();
    if (header.magic != kMagic || header.version != kVersion ||
        header.dataSize > static_cast<std::size_t>(st.st_size) - PageSize()) {
        SetError(error, ObjectError::Failed);
        return nullptr;
    }
    if (header.kind != static_cast<uint32_t>(kind)) {
        SetError(error, ObjectError::WrongKind);
        return nullptr;
    }
    file->removeIfLast = hold;
    return file;
}

bool ValidName(std::string_view name, const std::string& fileName) {
    return !name.empty() && fileName.size() <= NAME_MAX;
}

}  // namespace

std::string ObjectFileName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || (c == '.' && i > 0);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::span<std::byte> ObjectFile::Data() const { return {base + PageSize(), Header().dataSize}; }

ObjectFile::ObjectFile() : id([] {
    static std::atomic<uint32_t> handles{0};
    return handles.fetch_add(1, std::memory_order_relaxed) % ~kSlotWritten + 1;   // 31 bits, never 0
}()) {}

ObjectFile::~ObjectFile() {
    if (keepMapped) {
        // The mapping holds the file, and with it the shared lock, until the
        // process ends; only the descriptor goes.
        if (fd >= 0) close(fd);
        return;
    }
    if (base) munmap(base, length);
    if (fd < 0) return;
    if (removeIfLast) {
        // The last holder removes the file: nobody else holds a lock when ours
        // converts to exclusive, and nobody can open it meanwhile.
        Fd ns = LockNamespace(dir, false, nullptr);
        if (ns && OfdLock(fd, F_WRLCK)) {
            const fs::path path = dir / fileName;
            struct stat mine {}, named {};
            if (fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
                mine.st_ino == named.st_ino)
                unlink(path.c_str());
        }
    }
    close(fd);
}

std::unique_ptr<ObjectFile> CreateObjectFile(std::string_view name, ObjectKind kind, std::size_t dataSize,
                                             const ObjectInit& init, bool* existed, ObjectError* error) {
    SetError(error, ObjectError::None);
    if (existed) *existed = false;
    const std::string fileName = ObjectFileName(name);
    if (!ValidName(name, fileName)) {
        SetError(error, ObjectError::InvalidName);
        return nullptr;
    }
    if (dataSize > kMaxDataSize) {
        SetError(error, ObjectError::Failed);
        return nullptr;
    }
    const fs::path dir = ObjectDir();
    Fd ns = LockNamespace(dir, true, error);
    if (!ns) return nullptr;

    const fs::path path = dir / fileName;
    Fd fd(open(path.c_str(), kObjectFlags | O_CREAT | O_EXCL, 0660));
    const bool fresh = static_cast<bool>(fd);
    if (fd)
        GiveToAdminGroup(fd.get());
    else if (errno == EEXIST)
        fd = Fd(open(path.c_str(), kObjectFlags));
    if (!fd) {
        SetError(error, FromErrno(errno));
        return nullptr;
    }

    if (!OfdLock(fd.get(), F_WRLCK)) {
        if (errno != EAGAIN && errno != EACCES) {
            SetError(error, ObjectError::Failed);
            return nullptr;
        }
        if (existed) *existed = true;
        return AttachLive(std::move(fd), kind, dir, fileName, error);
    }
    if (!fresh) {
        // The file of a dead object: replace it rather than reuse it, so an
        // unheld handle that still maps the old file sees that object end
        // (and its mapping never shrinks under it).
        fd = Fd();
        unlink(path.c_str());
        fd = Fd(open(path.c_str(), kObjectFlags | O_CREAT | O_EXCL, 0660));
        if (!fd || !OfdLock(fd.get(), F_WRLCK)) {
            SetError(error, fd ? ObjectError::Failed : FromErrno(errno));
            return nullptr;
        }
        GiveToAdminGroup(fd.get());
    }

    // Nobody holds the file: it is new, or its holders died. Start afresh.
    // The namespace lock keeps others out, so the lock goes shared at once.
    // Its pages are allocated now: a sparse file on a full file system would
    // fail on first touch with SIGBUS in every process that maps it.
    const std::size_t page = PageSize();
    const std::size_t length = page + (dataSize + page - 1) / page * page;
    if (!OfdLock(fd.get(), F_RDLCK) || ftruncate(fd.get(), 0) != 0) {
        SetError(error, ObjectError::Failed);
        return nullptr;
    }
    if (const int e = posix_fallocate(fd.get(), 0, static_cast<off_t>(length)); e != 0) {
        SetError(error, e == ENOSPC ? ObjectError::NoSpace : ObjectError::Failed);
        fd = Fd();
        unlink(path.c_str());
        return nullptr;
    }
    auto file = MapObject(std::move(fd), length, dir, fileName);
    if (!file) {
        SetError(error, ObjectError::Failed);
        return nullptr;
    }
    ObjectHeader& header = file->Header();
    header.version = kVersion;
    header.kind = static_cast<uint32_t>(kind);
    header.dataSize = dataSize;
    if (init && !init(*file)) {
        SetError(error, ObjectError::Failed);
        return nullptr;
    }
    header.magic = kMagic;
    file->removeIfLast = true;
    return file;
}

std::unique_ptr<ObjectFile> OpenObjectFile(std::string_view name, ObjectKind kind, ObjectError* error, bool hold) {
    SetError(error, ObjectError::None);
    const std::string fileName = ObjectFileName(name);
    if (!ValidName(name, fileName)) {
        SetError(error, ObjectError::InvalidName);
        return nullptr;
    }
    const fs::path dir = ObjectDirPath();
    Fd ns = LockNamespace(dir, false, error);
    if (!ns) return nullptr;
    Fd fd(open((dir / fileName).c_str(), kObjectFlags));
    if (!fd) {
        SetError(error, FromErrno(errno));
        return nullptr;
    }
    if (!HeldElsewhere(fd.get())) {  // a stale file does not exist
        SetError(error, ObjectError::NotFound);
        return nullptr;
    }
    return AttachLive(std::move(fd), kind, dir, fileName, error, hold);
}

bool ObjectFileHeld(const ObjectFile& file) { return file.fd >= 0 && HeldElsewhere(file.fd); }

ObjectPresence ProbeObjectFile(std::string_view name) {
    const std::string fileName = ObjectFileName(name);
    if (!ValidName(name, fileName)) return ObjectPresence::Unknown;
    const fs::path dir = ObjectDirPath();
    ObjectError error = ObjectError::None;
    Fd ns = LockNamespace(dir, false, &error);
    // No namespace yet: no object was ever made.
    if (!ns) return error == ObjectError::NotFound ? ObjectPresence::Absent : ObjectPresence::Unknown;
    Fd fd(open((dir / fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return errno == ENOENT ? ObjectPresence::Absent : ObjectPresence::Unknown;
    const std::optional<bool> held = LockHeldElsewhere(fd.get());
    if (!held) return ObjectPresence::Unknown;
    return *held ? ObjectPresence::Live : ObjectPresence::Absent;   // a stale file is no object
}

}  // namespace care::platform
