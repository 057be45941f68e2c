#include "link/block_scrub.h"

#include "link/link_app.h"

namespace care::link {

void ScrubRequestBlock(std::size_t offset, std::size_t length) noexcept {
    try {
        CZelSSDCtrlApp::Instance().ScrubBlock(offset, length);
    } catch (...) {
    }
}

}  // namespace care::link
