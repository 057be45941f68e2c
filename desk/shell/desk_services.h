// What the dialogs of caredesk reach the outside through: its strings, the
// message seam and the HTTP client. Owned by the application, handed down.
#pragma once

#include "common/http_client.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"

namespace care::desk {

struct DeskServices {
    const StringTable& strings;
    MessageSeam& messages;
    HttpClient& http;
};

}  // namespace care::desk
