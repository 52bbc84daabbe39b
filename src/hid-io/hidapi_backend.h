#pragma once

#include <memory>

#include "hid-io/hid_backend.h"

namespace corvessa {

// hidapi over hidraw. Every top-level collection of a node is its own interface
// with its own path; its descriptor is cut from the node's sysfs report descriptor.
std::unique_ptr<HidBackend> make_hidapi_backend();

}  // namespace corvessa
