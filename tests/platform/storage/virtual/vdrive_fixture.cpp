/*
 * Builds the shared fixture for the virtual-drive tests. SetUp creates a temporary directory and
 * points CARE_ROOT at it, and TearDown puts the variable back and deletes the directory. Tests
 * write a drive list there and open disks that share the fixture's manual clock. They send ATA
 * commands either as direct ATA pass-through (Ata) or wrapped in an ATA PASS-THROUGH(16) CDB
 * (Sat). Both decode the returned registers into one AtaReply, so assertions do not depend on the
 * transport. Free helpers make zero-free data, list sparse-file extents and run external programs.
 */
#include "vdrive_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/storage/virtual/power_cycle.h"

namespace care::platform::vdrive::test {

// mkdtemp replaces the XXXXXX in place, so tmpl holds the created name; a failed ASSERT ends SetUp
// and the test.
void VDriveTest::SetUp() {
    char tmpl[] = "/tmp/vdrive-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    list_ = dir_ / "vdrives.ini";
    // The previous value is kept so TearDown can restore it, or unset the variable if there was
    // none.
    if (const char* r = std::getenv("CARE_ROOT")) savedRoot_ = r;
    ::setenv("CARE_ROOT", dir_.c_str(), 1);
}

void VDriveTest::TearDown() {
    if (savedRoot_) ::setenv("CARE_ROOT", savedRoot_->c_str(), 1);
    else ::unsetenv("CARE_ROOT");
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
}

// Each call truncates and rewrites the whole list.
void VDriveTest::WriteList(const std::string& drive0, const std::string& extra) {
    std::ofstream f(list_);
    f << "[Drive0]\n" << drive0 << "\n" << extra << "\n";
}

std::unique_ptr<VirtualDisk> VDriveTest::Open(const std::string& section) {
    IoError error = IoError::None;
    auto config = LoadDriveConfig(list_, section, &error);
    EXPECT_TRUE(config) << "config of " << section;
    if (!config) return nullptr;
    // The disk gets a clock sharing clock_'s counter, so AdvanceSeconds moves the time this disk
    // sees.
    auto disk = VirtualDisk::Open(std::move(*config), clock_.Fn(), &error);
    EXPECT_TRUE(disk);
    return disk;
}

VirtualDriveEntry VDriveTest::Entry(const std::string& section) {
    for (auto& e : ListVirtualDrives(list_))
        if (e.section == section) return e;
    ADD_FAILURE() << section << " not listed";
    return {};
}

bool VDriveTest::Cycle(const std::string& section) { return PowerCycle(list_, Entry(section), clock_.Fn()); }

AtaReply VDriveTest::Ata(VirtualDisk& d, const AtaCmd& c, std::vector<uint8_t>* data, bool out) {
    AtaPassThrough req;
    req.flags = kAtaDrdyRequired | kAta48Bit;
    // current holds feature, count, LBA bits 7:0, 15:8 and 23:16, then device and command;
    // previous holds the high bytes of feature and count and LBA bits 31:24, 39:32 and 47:40.
    // Example: LBA 0x123456789A gives 9A 78 56 in current and 34 12 00 in previous.
    req.current = {static_cast<uint8_t>(c.feature), static_cast<uint8_t>(c.count), static_cast<uint8_t>(c.lba),
                   static_cast<uint8_t>(c.lba >> 8), static_cast<uint8_t>(c.lba >> 16), c.device, c.command, 0};
    req.previous = {static_cast<uint8_t>(c.feature >> 8), static_cast<uint8_t>(c.count >> 8),
                    static_cast<uint8_t>(c.lba >> 24), static_cast<uint8_t>(c.lba >> 32),
                    static_cast<uint8_t>(c.lba >> 40), 0, 0, 0};
    if (data) {
        req.flags |= out ? kAtaDataOut : kAtaDataIn;
        req.data = *data;
    }
    AtaReply r;
    // The result registers are read back from the same positions of req after the call.
    r.carried = d.AtaPassThroughDirect(req).Carried();
    r.error = req.current[0];
    r.count = static_cast<uint16_t>(req.current[1] | req.previous[1] << 8);
    r.lba = uint64_t(req.current[2]) | uint64_t(req.current[3]) << 8 | uint64_t(req.current[4]) << 16 |
            uint64_t(req.previous[2]) << 24 | uint64_t(req.previous[3]) << 32 | uint64_t(req.previous[4]) << 40;
    r.device = req.current[5];
    r.status = req.current[6];
    return r;
}

AtaReply VDriveTest::Sat(VirtualDisk& d, const AtaCmd& c, std::vector<uint8_t>* data, bool out) {
    ScsiPassThrough req;
    req.cdbLength = 16;
    auto& b = req.cdb;
    b[0] = 0x85;
    // Protocol 3 is non-data, 4 is PIO data-in and 5 is PIO data-out; the EXTEND bit marks the
    // 48-bit register form.
    uint8_t protocol = !data ? 3 : (out ? 5 : 4);
    b[1] = static_cast<uint8_t>(protocol << 1 | 1);   // EXTEND
    // CK_COND, T_DIR, BYTE_BLOCK, length in COUNT (512-byte blocks).
    b[2] = static_cast<uint8_t>(0x20 | (data && !out ? 0x08 : 0) | (data ? 0x06 : 0));
    b[3] = static_cast<uint8_t>(c.feature >> 8);
    b[4] = static_cast<uint8_t>(c.feature);
    b[5] = static_cast<uint8_t>(c.count >> 8);
    b[6] = static_cast<uint8_t>(c.count);
    // The CDB pairs each high LBA byte with a low one: bytes 7, 9 and 11 carry bits 24-47, and
    // bytes 8, 10 and 12 carry bits 0-23.
    b[7] = static_cast<uint8_t>(c.lba >> 24);
    b[8] = static_cast<uint8_t>(c.lba);
    b[9] = static_cast<uint8_t>(c.lba >> 32);
    b[10] = static_cast<uint8_t>(c.lba >> 8);
    b[11] = static_cast<uint8_t>(c.lba >> 40);
    b[12] = static_cast<uint8_t>(c.lba >> 16);
    b[13] = c.device;
    b[14] = c.command;
    if (data) {
        req.direction = out ? ScsiDirection::Out : ScsiDirection::In;
        req.data = *data;
    } else {
        req.direction = ScsiDirection::Unspecified;
    }
    AtaReply r;
    r.carried = d.ScsiPassThroughDirect(req).Carried();
    // Registers come back only in a CHECK CONDITION with descriptor sense (72h) whose descriptor
    // is ATA Status Return (09h). Anything else counts as not carried, so both Ok and Aborted are
    // false.
    if (!r.carried || req.scsiStatus != 0x02 || req.sense[0] != 0x72 || req.sense[8] != 0x09) {
        r.carried = false;
        return r;
    }
    const uint8_t* s = req.sense.data() + 8;
    r.error = s[3];
    r.count = static_cast<uint16_t>(s[4] << 8 | s[5]);
    // Decoding mirrors the CDB: descriptor bytes 6-11 alternate between the high and low LBA
    // bytes.
    r.lba = uint64_t(s[7]) | uint64_t(s[9]) << 8 | uint64_t(s[11]) << 16 | uint64_t(s[6]) << 24 |
            uint64_t(s[8]) << 32 | uint64_t(s[10]) << 40;
    r.device = s[12];
    r.status = s[13];
    return r;
}

std::vector<uint8_t> VDriveTest::Identify(VirtualDisk& d) {
    std::vector<uint8_t> id(512);
    // IDENTIFY DEVICE goes by whichever transport the drive's config says it accepts.
    auto r = d.config().DirectAta() ? Ata(d, {0xEC, 0, 1, 0, 0xA0}, &id) : Sat(d, {0xEC, 0, 1, 0, 0xA0}, &id);
    EXPECT_TRUE(r.Ok());
    return id;
}

std::vector<uint8_t> VDriveTest::ReadLog(VirtualDisk& d, uint8_t address, uint16_t page, uint16_t count,
                                         AtaReply* reply) {
    std::vector<uint8_t> data(512u * count);
    // READ LOG EXT puts the log address in LBA 7:0, the page's low byte in 15:8 and its high byte
    // in 39:32. Example: address 04h, page 0102h gives LBA 0x0100000204.
    AtaCmd c{0x2F, 0, count, uint64_t(address) | uint64_t(page & 0xFF) << 8 | uint64_t(page >> 8) << 32, 0x40};
    auto r = Ata(d, c, &data);
    // With a reply pointer the caller judges the outcome; without one, the command must succeed.
    if (reply) *reply = r;
    else EXPECT_TRUE(r.Ok()) << "log " << int(address) << " page " << page;
    return data;
}

std::vector<uint8_t> VDriveTest::SmartPage(VirtualDisk& d, uint8_t feature, uint8_t lbaLow, uint8_t count,
                                           AtaReply* reply) {
    std::vector<uint8_t> data(512u * count);
    // SMART needs C24Fh in LBA mid/high; lbaLow fills LBA bits 7:0.
    auto r = Ata(d, {0xB0, feature, count, uint64_t(0xC24F00) | lbaLow, 0xA0}, &data);
    if (reply) *reply = r;
    else EXPECT_TRUE(r.Ok());
    return data;
}

AtaReply VDriveTest::SmartCommand(VirtualDisk& d, uint8_t feature, uint8_t lbaLow) {
    return Ata(d, {0xB0, feature, 0, uint64_t(0xC24F00) | lbaLow, 0xA0});
}

std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // This is a linear congruential sequence, and OR-ing 1 into each byte makes it odd and
    // therefore never zero.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>((x >> 16) | 1);
    }
    return v;
}

// Returns an empty list when the file cannot be opened. SEEK_DATA fails once no data lies at or
// after pos, which ends the loop.
std::vector<std::pair<uint64_t, uint64_t>> DataExtents(const std::filesystem::path& file) {
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return extents;
    off_t end = ::lseek(fd, 0, SEEK_END);
    off_t pos = 0;
    while (pos < end) {
        off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        extents.emplace_back(data, hole);
        pos = hole;
    }
    ::close(fd);
    return extents;
}

std::optional<std::string> RunWithInput(const std::vector<std::string>& argv, const std::string& input, int* exitCode) {
    int in[2], out[2];
    // O_CLOEXEC closes the original pipe descriptors across exec; only the dup2 copies on 0 and 1
    // stay open in the child.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal reports -1.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Exit code 127 is what the child uses when execvp fails, so the program is treated as unable
    // to run.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return std::nullopt;
    return text;
}

bool ToolAvailable(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace care::platform::vdrive::test
