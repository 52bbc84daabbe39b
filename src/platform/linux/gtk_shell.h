#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "config/app_context.h"
#include "hid/event_sink.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/downloads.h"
#include "shell/shell_operations.h"
#include "shell/updater_operations.h"
#include "shell/window_shell.h"

namespace corvessa::linux_platform {

class PendingReply;

inline constexpr std::string_view kScheme = "corvessa";
inline constexpr std::string_view kOwnOrigin = "corvessa://app";

// Runs a function on the main (GTK) thread; callable from any thread.
void post_to_main(std::function<void()> task);

// What a test build watches; the program itself has none.
class GtkShellObserver {
public:
    virtual ~GtkShellObserver() = default;
    virtual void on_event(std::string_view event, const std::string& payload_json) = 0;
    virtual void on_download(const std::string& line) = 0;
    virtual void on_load_finished() = 0;
};

struct GtkShellHooks {
    CommandHandler* dispatcher = nullptr;
    ShellEvents* logic = nullptr;
    Autostart* autostart = nullptr;
    std::function<void()> on_main_frame_load;  // a reload leaves no session behind
    // Started by a WebDriver as its browser: the main view is the one it drives.
    bool automation = false;
    GtkShellObserver* observer = nullptr;
    // The updater's operations, answered off the main thread; none: no update.
    std::shared_ptr<UpdaterSteps> updater;
};

// The window "main" with its webview on our own scheme, the command channel and
// the event path into the page, and the tray icon.
class GtkShell final : public WindowShell, public EventSink {
public:
    explicit GtkShell(const AppContext& context);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    void set_hooks(GtkShellHooks hooks) { hooks_ = std::move(hooks); }

    // The configured window "main" and its page.
    void create_main_window(std::span<const std::uint8_t> icon_png);
    // The tray icon with "open" and "quit"; an error text when it cannot be built.
    std::expected<void, std::string> build_tray(std::span<const std::uint8_t> icon_png);
    // Runs the event loop; returns the exit code of the exit request.
    int run();

    // WindowShell
    bool has_main_window() override;
    void show_window() override;
    void unminimize_window() override;
    void focus_window() override;
    std::expected<void, std::string> hide_window() override;
    void emit_all(std::string_view event, std::string payload_json) override;
    void exit(int code) override;

    // EventSink: the core's events, from any thread, for the window "main".
    void emit_to_main(std::string_view event, std::string payload_json) override;

    // The main view and the downloads, for a test build's driver; null before the window
    // exists and after it is gone.
    WebKitWebView* view() const { return view_; }
    Downloads* downloads() const { return downloads_.get(); }

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    void handle_message(const std::string& json, WebKitScriptMessageReply* reply, JSCContext* js);
    void handle_platform_operation(const std::string& operation, PendingReply& reply);
    void deliver_event(std::string_view event, const std::string& payload_json);

    const AppContext& context_;
    GtkShellHooks hooks_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    std::unique_ptr<Downloads> downloads_;
    GObject* indicator_ = nullptr;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> exit_code_{0};
};

}  // namespace corvessa::linux_platform
