/*
 * Connects the window to standard input and output for tests. on_event and on_download print a
 * line as each happens. on_load_finished first sends "hid_list", then watches standard input,
 * where each complete line is split into a head and a rest by handle_line. A line is run as a
 * script, used to answer the save dialog, or wrapped by invoke_from_page into a script that calls
 * the page's transport. Answers arrive asynchronously in run_in_page's callback. Each output line
 * is flushed at once so that a test reading the pipe sees it without waiting for the buffer.
 */
#include "stdin_driver.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace corvessa::simulated {

void StdinDriver::on_event(std::string_view event, const std::string& payload_json) {
    // %.*s is used because a string_view need not end in a null character.
    std::printf("event %.*s %s\n", static_cast<int>(event.size()), event.data(), payload_json.c_str());
    std::fflush(stdout);
}

void StdinDriver::on_download(const std::string& line) {
    std::printf("download %s\n", line.c_str());
    std::fflush(stdout);
}

void StdinDriver::on_load_finished() {
    // A first round trip shows that the channel works; then standard input drives.
    invoke_from_page("hid_list", "{}");
    // Another load finishing sends "hid_list" again but does not add a second watch.
    if (stdin_watch_ != 0) return;
    stdin_watch_ = g_unix_fd_add(
        STDIN_FILENO, G_IO_IN,
        +[](gint fd, GIOCondition, gpointer self_pointer) -> gboolean {
            auto* self = static_cast<StdinDriver*>(self_pointer);
            char chunk[4096];
            // A line may span several reads, so bytes wait in stdin_buffer_ until a newline
            // arrives.
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            // On end of file or a read error, clearing the id lets a later on_load_finished add a
            // new watch.
            if (n <= 0) {
                self->stdin_watch_ = 0;
                return G_SOURCE_REMOVE;
            }
            self->stdin_buffer_.append(chunk, static_cast<std::size_t>(n));
            std::size_t end = 0;
            // A buffer holding "a {}\nscr" handles "a {}" and keeps "scr". A last line with no
            // newline before end of file is never handled.
            while ((end = self->stdin_buffer_.find('\n')) != std::string::npos) {
                const std::string line = self->stdin_buffer_.substr(0, end);
                self->stdin_buffer_.erase(0, end + 1);
                self->handle_line(line);
            }
            return G_SOURCE_CONTINUE;
        },
        this);
}

void StdinDriver::handle_line(const std::string& line) {
    const auto space = line.find(' ');
    const std::string head = line.substr(0, space);
    // "hid_list" alone gets "{}" as its arguments; "save cancel" gives the head "save" and the
    // rest "cancel".
    const std::string rest = space == std::string::npos ? "{}" : line.substr(space + 1);
    if (head == "script") {
        run_in_page(rest, nullptr, "script");
    } else if (head == "save") {
        // With no downloads handler, or no dialog to answer, the driver prints "download no
        // dialog".
        if (shell_.downloads() == nullptr || !shell_.downloads()->answer_dialog(rest)) {
            std::puts("download no dialog");
            std::fflush(stdout);
        }
    } else if (!head.empty()) {
        invoke_from_page(head, rest);
    }
}

// Calls a command the way the interface does, through the page's own transport and
// the real channel, and prints its answer.
void StdinDriver::invoke_from_page(const std::string& command, const std::string& args_json) {
    // The page installs its transport while its scripts run, which may end after the load.
    static constexpr const char* kScript =
        "for (let waited = 0; !window.__CORVESSA_TRANSPORT__ && waited < 5000; waited += 20)"
        "  await new Promise((resolve) => setTimeout(resolve, 20));"
        "try { return JSON.stringify({ok: await window.__CORVESSA_TRANSPORT__.invoke(command, JSON.parse(args))}); }"
        "catch (error) { return JSON.stringify({err: String(error && error.message !== undefined ? error.message : error)}); }";
    // command and args reach the script as named function arguments, so their text is never
    // spliced into the source.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "command", g_variant_new_string(command.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "args", g_variant_new_string(args_json.c_str()));
    run_in_page(kScript, g_variant_builder_end(&arguments), "command " + command);
}

// Runs an async function body in the main frame and prints "LABEL RESULT", where the
// body returns a string, or "LABEL failed ERROR".
void StdinDriver::run_in_page(const std::string& body, GVariant* arguments, std::string label) {
    WebKitWebView* view = shell_.view();
    if (view == nullptr) {
        // Sinking and then unreffing frees a floating GVariant that the call would otherwise have
        // consumed; nothing is printed when there is no view.
        if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
        return;
    }
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, arguments, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // The callback owns the heap label passed below and frees it on return.
            std::unique_ptr<std::string> label(static_cast<std::string*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A result that is not a string, or an error, prints "LABEL failed" followed by the
            // error message, or nothing when there is no error.
            if (value != nullptr && jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                std::printf("%s %s\n", label->c_str(), text);
                g_free(text);
            } else {
                std::printf("%s failed %s\n", label->c_str(), error != nullptr ? error->message : "");
            }
            std::fflush(stdout);
            if (error != nullptr) g_error_free(error);
            if (value != nullptr) g_object_unref(value);
        },
        new std::string(std::move(label)));
}

}  // namespace corvessa::simulated
