#include "link/block_scrub.h"

#include <cstring>

#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/request_block.h"
#include "platform/objects/named_objects.h"

namespace care::link {

void ScrubRequestBlock(std::size_t offset, std::size_t length) noexcept {
    try {
        auto block = platform::NamedMapping::Open(names::RequestBlockName(GetAppIniString("ServiceName")));
        if (!block) return;
        auto bytes = block->Bytes();
        if (bytes.size() < kRequestMappingSize || offset > kRequestBlockSize || length > kRequestBlockSize - offset)
            return;
        // Idle: the last exchange was answered, or given up.
        const auto& trailer = TrailerOf(bytes);
        const uint64_t t = trailer.ticket.load();
        const bool idle = (t & ticket::kAnswering) == 0 &&
                          ((t & ticket::kClosed) != 0 || ticket::Sequence(t) == trailer.answered.load());
        if (!idle) return;
        // explicit_bzero: the stores must happen although nothing reads them here.
        explicit_bzero(bytes.data() + offset, length);
    } catch (...) {
    }
}

}  // namespace care::link
