#pragma once

namespace corvessa {

// The program: one instance with its window "main", tray and command channel.
// Returns only through the event loop's exit request (or a fatal start-up error).
int app_main(int argc, char** argv);

}  // namespace corvessa
