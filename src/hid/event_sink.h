#pragma once

#include <string>
#include <string_view>

namespace corvessa {

// Where the core's events go. The program posts them to its main loop (for the
// window "main"); the devhost to its event stream. Implementations must accept
// calls from any thread and must not block on the window toolkit.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit_to_main(std::string_view event, std::string payload_json) = 0;
};

}  // namespace corvessa
