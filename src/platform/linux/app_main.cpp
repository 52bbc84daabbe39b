/*
 * Linux entry point: runs the program with a factory that makes an hidapi backend, leaving every
 * other run option empty.
 */
#include "hid-io/hidapi_backend.h"
#include "platform/linux/program_run.h"
#include "shell/program.h"

namespace corvessa {

int app_main(int argc, char** argv) {
    return run_program(argc, argv, {[] { return std::shared_ptr<HidBackend>(make_hidapi_backend()); }, {}, {}, {}, {}});
}

}  // namespace corvessa
