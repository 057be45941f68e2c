#include "link/recording_service.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/request_block.h"
#include "common/ssd_request.h"
#include "platform/objects/named_objects.h"

namespace care::test {

struct RecordingService::Control {
    static constexpr uint32_t kMaxCodes = 1024;
    std::atomic<int32_t> status;
    std::atomic<uint32_t> served;
    uint32_t lastSize;
    int32_t codes[kMaxCodes];
    uint8_t last[kRequestBlockSize];
};

namespace {

using namespace std::chrono_literals;

// Takes the request in the block when a client has put one there (the
// ticket protocol of common/request_block.h), records it and answers it.
bool ServeOne(RecordingService::Control& control, std::span<std::byte> block, uint64_t& lastServed) {
    auto& trailer = TrailerOf(block);
    const uint64_t t = trailer.ticket.load();
    if ((t & ticket::kFlags) != 0 || ticket::Sequence(t) == lastServed) return false;
    lastServed = ticket::Sequence(t);

    std::vector<uint8_t> record(kRequestBlockSize);
    auto* bytes = reinterpret_cast<std::byte*>(record.data());
    const auto taken = TakeRequest(block, t, bytes);
    if (!taken) {
        RefuseRequest(block, t);
        return true;
    }
    const std::size_t size = *taken;
    _SSD_REQUEST header;
    std::memcpy(&header, record.data(), sizeof header);

    std::memcpy(control.last, record.data(), size);
    control.lastSize = static_cast<uint32_t>(size);
    const uint32_t n = control.served.load();
    if (n < RecordingService::Control::kMaxCodes) control.codes[n] = header.nCommand;
    // Recorded before the answer is in the block, so a client that has its
    // answer sees its request here.
    control.served.store(n + 1);

    header.nStatus = control.status.load();
    std::memcpy(record.data(), &header, sizeof header);
    for (std::size_t off = sizeof header; off < size; ++off) record[off] = RecordingService::AnswerByte(off);
    PutAnswer(block, t, std::span<const std::byte>(bytes, size));
    return true;
}

[[noreturn]] void RunService(RecordingService::Control& control, int readyFd) {
    const std::string service = GetAppIniString("ServiceName");
    auto doorbell = platform::NamedEvent::Create(names::RequestEventName(service), false, false);
    auto block = platform::NamedMapping::Create(names::RequestBlockName(service), kRequestMappingSize);
    const char ok = doorbell && block && block->Bytes().size() >= kRequestMappingSize ? 1 : 0;
    (void)!write(readyFd, &ok, 1);
    close(readyFd);
    if (!ok) _exit(1);
    uint64_t lastServed = TrailerOf(block->Bytes()).answered.load();
    for (;;) {
        doorbell->Wait(100ms);
        if (ServeOne(control, block->Bytes(), lastServed)) {
            doorbell->Reset();
            if (auto answer = platform::NamedEvent::Open(names::AnswerEventName(service))) answer->Set();
        }
    }
}

}  // namespace

RecordingService::RecordingService() {
    void* p = mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        control_ = new (p) Control;
        control_->status = 2000;
        control_->served = 0;
        control_->lastSize = 0;
    }
}

RecordingService::~RecordingService() {
    Stop();
    if (control_) munmap(control_, sizeof(Control));
}

bool RecordingService::Start() {
    if (!control_ || pid_ > 0) return false;
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        RunService(*control_, ready[1]);
    }
    close(ready[1]);
    char ok = 0;
    const bool started = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
    if (!started) Stop();
    return started;
}

void RecordingService::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void RecordingService::AnswerWith(int32_t status) { control_->status = status; }

uint32_t RecordingService::Served() const { return control_->served.load(); }

std::vector<int32_t> RecordingService::ServedCodes() const {
    const uint32_t n = std::min(Served(), Control::kMaxCodes);
    return std::vector<int32_t>(control_->codes, control_->codes + n);
}

std::vector<uint8_t> RecordingService::LastRequest() const {
    return std::vector<uint8_t>(control_->last, control_->last + control_->lastSize);
}

uint8_t RecordingService::AnswerByte(std::size_t offset) {
    // Neighbouring offsets, and offsets 256 apart, differ.
    return static_cast<uint8_t>(offset * 131 + 17 + (offset >> 8) * 7);
}

}  // namespace care::test
