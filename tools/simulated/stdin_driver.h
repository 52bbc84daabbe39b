#pragma once

#include <string>

#include "platform/linux/gtk_shell.h"

namespace corvessa::simulated {

// Drives the real window from standard input and reports on standard output, for the
// desktop tests: every event the page is sent ("event NAME PAYLOAD"), every download
// ("download ..."), and, once the page has loaded, lines read from standard input:
// "COMMAND ARGS-JSON" calls a command through the page's own transport and the real
// channel ("command NAME RESULT"), "script BODY" runs an async function body in the
// page ("script RESULT"), and "save PATH" or "save cancel" answers the open save dialog.
class StdinDriver final : public linux_platform::GtkShellObserver {
public:
    explicit StdinDriver(linux_platform::GtkShell& shell) : shell_(shell) {}

    void on_event(std::string_view event, const std::string& payload_json) override;
    void on_download(const std::string& line) override;
    void on_load_finished() override;

private:
    void handle_line(const std::string& line);
    void invoke_from_page(const std::string& command, const std::string& args_json);
    void run_in_page(const std::string& body, GVariant* arguments, std::string label);

    linux_platform::GtkShell& shell_;
    unsigned stdin_watch_ = 0;
    std::string stdin_buffer_;
};

}  // namespace corvessa::simulated
