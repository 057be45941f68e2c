#include "platform/settings/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "platform/settings/atomic_file.h"
#include "platform/settings/file_lock.h"
#include "platform/settings/hive_file.h"
#include "platform/settings/parsed_file_cache.h"
#include "platform/settings/locations.h"

namespace care::platform {

RegValue RegValue::Sz(std::string s) {
    RegValue v;
    v.type = RegType::Sz;
    v.text = std::move(s);
    return v;
}

RegValue RegValue::Dword(uint32_t d) {
    RegValue v;
    v.type = RegType::Dword;
    v.dword = d;
    return v;
}

RegValue RegValue::Binary(std::vector<uint8_t> b) {
    RegValue v;
    v.type = RegType::Binary;
    v.bytes = std::move(b);
    return v;
}

RegValue RegValue::MultiSz(std::vector<std::string> list) {
    RegValue v;
    v.type = RegType::MultiSz;
    v.strings = std::move(list);
    return v;
}

namespace {

// Where a hive lives and who may change it. The machine hive, its lock and
// its folder belong to the admin group (root when there is none) and are
// closed to everybody else; the user hive is private to its owner.
struct HiveFile {
    std::filesystem::path file;
    bool machine = false;

    std::filesystem::path LockPath() const { return file.string() + ".lock"; }
    mode_t FileMode() const { return machine ? 0660 : 0600; }
    mode_t FolderMode() const { return machine ? 0770 : 0700; }
    // Looked up by writers only: it reads the program settings.
    std::optional<gid_t> Group() const {
        if (!machine) return std::nullopt;
        return static_cast<gid_t>(AdminGroupId().value_or(0));
    }
};

HiveFile Locate(Hive hive) {
    if (hive == Hive::LocalMachine) return {LocalMachineHivePath(), true};
    return {CurrentUserHivePath(), false};
}

RegResult FromErrno(int err) {
    return err == EACCES || err == EPERM ? RegResult::AccessDenied : RegResult::Failed;
}

// The hive as it is now, for readers: parsed once per version of the file.
// A missing file (or folder) is an empty hive; a damaged one is an error.
RegResult LoadShared(const HiveFile& hive, std::shared_ptr<const HiveDocument>& doc) {
    static ParsedFileCache<HiveDocument> cache([](const std::string& bytes) -> std::shared_ptr<const HiveDocument> {
        std::optional<HiveDocument> parsed = HiveDocument::Parse(bytes);
        if (!parsed) return nullptr;
        return std::make_shared<const HiveDocument>(std::move(*parsed));
    });
    int err = 0;
    doc = cache.Get(hive.file, &err);
    if (doc) return RegResult::Ok;
    if (err == ENOENT || err == ENOTDIR) {
        doc = std::make_shared<const HiveDocument>();
        return RegResult::Ok;
    }
    return err == 0 ? RegResult::Failed : FromErrno(err);
}

// For writers, under the hive's lock: read afresh. A missing file (or
// folder) is an empty hive.
RegResult Load(const HiveFile& hive, HiveDocument& doc) {
    std::string bytes;
    int err = ReadWholeFile(hive.file, bytes);
    if (err == ENOENT) {
        doc = HiveDocument();
        return RegResult::Ok;
    }
    if (err != 0) return FromErrno(err);
    std::optional<HiveDocument> parsed = HiveDocument::Parse(bytes);
    // A damaged file is reported, never silently replaced by an empty hive.
    if (!parsed) return RegResult::Failed;
    doc = std::move(*parsed);
    return RegResult::Ok;
}

// Creates the hive's folder when missing. The machine hive's folder is the
// barrier against other users (the file is replaced by rename, so its own
// mode alone would not stop anyone who may write the folder); its mode and
// group are set whenever they differ and this process may change them.
int PrepareFolder(const HiveFile& hive, std::optional<gid_t> group) {
    std::filesystem::path dir = hive.file.parent_path();
    std::error_code ec;
    bool created = std::filesystem::create_directories(dir, ec);
    if (ec) return ec.value();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return errno;
    if (hive.machine || created) {
        if ((st.st_mode & 07777) != hive.FolderMode()) (void)::chmod(dir.c_str(), hive.FolderMode());
        if (group && st.st_gid != *group)
            (void)::chown(dir.c_str(), static_cast<uid_t>(-1), *group);
    }
    return 0;
}

// Read, change and replace the hive whole under its lock, so concurrent
// writers (any process) never lose each other's updates. Nothing is written
// unless `change` answers Ok.
RegResult Modify(Hive which, const std::function<RegResult(HiveDocument&)>& change) {
    HiveFile hive = Locate(which);
    std::optional<gid_t> group = hive.Group();
    if (int err = PrepareFolder(hive, group)) return FromErrno(err);
    FileLock lock;
    if (int err = lock.LockFile(hive.LockPath(), hive.FileMode(), group)) return FromErrno(err);
    HiveDocument doc;
    if (RegResult r = Load(hive, doc); r != RegResult::Ok) return r;
    if (RegResult r = change(doc); r != RegResult::Ok) return r;
    FileAttributes attrs;
    attrs.mode = hive.FileMode();
    attrs.group = group;
    int err = ReplaceFileAtomically(hive.file, doc.Serialize(), attrs);
    return err == 0 ? RegResult::Ok : FromErrno(err);
}

bool IsKnownType(RegType type) {
    return type == RegType::Sz || type == RegType::Dword || type == RegType::Binary || type == RegType::MultiSz;
}

}  // namespace

RegResult RegQuery(Hive hive, std::string_view keyPath, std::string_view valueName, RegValue& out) {
    std::optional<KeyPath> path = SplitKeyPath(keyPath);
    if (!path) return RegResult::Failed;
    std::shared_ptr<const HiveDocument> doc;
    if (RegResult r = LoadShared(Locate(hive), doc); r != RegResult::Ok) return r;
    const HiveKey* key = doc->FindKey(*path);
    const RegValue* value = key ? key->FindValue(valueName) : nullptr;
    if (!value) return RegResult::NotFound;
    out = *value;
    return RegResult::Ok;
}

RegResult RegSet(Hive hive, std::string_view keyPath, std::string_view valueName, const RegValue& value) {
    std::optional<KeyPath> path = SplitKeyPath(keyPath);
    if (!path || !IsKnownType(value.type)) return RegResult::Failed;
    return Modify(hive, [&](HiveDocument& doc) {
        doc.CreateKey(*path).SetValue(valueName, value);
        return RegResult::Ok;
    });
}

RegResult RegDeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName) {
    std::optional<KeyPath> path = SplitKeyPath(keyPath);
    if (!path) return RegResult::Failed;
    return Modify(hive, [&](HiveDocument& doc) {
        HiveKey* key = doc.FindKey(*path);
        return key && key->RemoveValue(valueName) ? RegResult::Ok : RegResult::NotFound;
    });
}

RegResult RegDeleteTree(Hive hive, std::string_view keyPath) {
    std::optional<KeyPath> path = SplitKeyPath(keyPath);
    if (!path) return RegResult::Failed;
    return Modify(hive, [&](HiveDocument& doc) { return doc.DeleteTree(*path) ? RegResult::Ok : RegResult::NotFound; });
}

RegResult RegDeleteKey(Hive hive, std::string_view keyPath) {
    std::optional<KeyPath> path = SplitKeyPath(keyPath);
    if (!path) return RegResult::Failed;
    return Modify(hive, [&](HiveDocument& doc) {
        if (!doc.KeyExists(*path)) return RegResult::NotFound;
        return doc.DeleteLeafKey(*path) ? RegResult::Ok : RegResult::Failed;
    });
}

bool RegKeyExists(Hive hive, std::string_view keyPath) {
    std::optional<KeyPath> path = SplitKeyPath(keyPath);
    std::shared_ptr<const HiveDocument> doc;
    return path && LoadShared(Locate(hive), doc) == RegResult::Ok && doc->KeyExists(*path);
}

std::vector<std::string> RegValueNames(Hive hive, std::string_view keyPath) {
    std::vector<std::string> names;
    std::optional<KeyPath> path = SplitKeyPath(keyPath);
    std::shared_ptr<const HiveDocument> doc;
    if (!path || LoadShared(Locate(hive), doc) != RegResult::Ok) return names;
    if (const HiveKey* key = doc->FindKey(*path))
        for (const auto& [name, value] : key->values) names.push_back(name);
    return names;
}

std::vector<std::pair<std::string, RegValue>> RegKeyValues(Hive hive, std::string_view keyPath) {
    std::optional<KeyPath> path = SplitKeyPath(keyPath);
    std::shared_ptr<const HiveDocument> doc;
    if (!path || LoadShared(Locate(hive), doc) != RegResult::Ok) return {};
    const HiveKey* key = doc->FindKey(*path);
    return key ? key->values : std::vector<std::pair<std::string, RegValue>>{};
}

}  // namespace care::platform
