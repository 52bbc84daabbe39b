/*
 * Runs the program's GTK and WebKitGTK shell on Linux: one top-level window holding a web view
 * that loads the program's own scheme, a tray indicator, and the bridge between page and native
 * code. Page calls arrive as script messages, are parsed and checked against the allowlist, then
 * go to the updater, a platform operation or the dispatcher. Each answer comes back through a
 * PendingReply on the main thread, and events travel the other way as JavaScript evaluated in the
 * view. A shared alive_ flag lets tasks queued from other threads skip a shell that is gone.
 */
#include "platform/linux/gtk_shell.h"

#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "config/permissions.h"
#include "platform/linux/navigation_rules.h"
#include "shell/page_call.h"
#include "shell/platform_operations.h"
#include "platform/linux/single_instance.h"

namespace corvessa::linux_platform {
// A reply to the page, answerable later and from the main thread only.
class PendingReply {
public:
    // Takes its own reference on both the reply and its JavaScript context, so the reply can be
    // answered after the message handler has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The answer always goes back as one JSON string for the page to parse, not as a JavaScript
    // object.
    void send(const std::string& json) {
        JSCValue* value = jsc_value_new_string(context_, json.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

namespace {

constexpr int kWindowMinWidth = 800;
constexpr int kWindowMinHeight = 600;
constexpr const char* kMessageHandler = "corvessa";
constexpr const char* kTrayItemKey = "corvessa-tray-item";

// Example: envelope(false, "denied") gives {"err":"denied"}, and an ok reply of 3 gives {"ok":3}.
std::string envelope(bool ok, const nlohmann::ordered_json& value) {
    nlohmann::ordered_json reply;
    reply[ok ? "ok" : "err"] = value;
    return reply.dump();
}

// Returns a new reference that the caller must release, or null when the bytes do not decode as
// PNG.
GdkPixbuf* load_pixbuf(std::span<const std::uint8_t> png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    // The pixbuf belongs to the loader, so it is referenced before the loader is released.
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

// Queues a task that runs once on the GTK main loop; GLib allows idle sources from any thread, and
// the destroy notify deletes the task after its run.
void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GtkShell::GtkShell(const AppContext& context) : context_(context) {}

GtkShell::~GtkShell() {
    // The flag is cleared first, so replies and events still queued find it false and do nothing.
    alive_->store(false);
    if (indicator_ != nullptr) g_object_unref(indicator_);
}

void GtkShell::create_main_window(std::span<const std::uint8_t> icon_png) {
    // Only the first configured window is built; windows must not be empty.
    const WindowSettings& settings = context_.config.windows.front();
    const std::string data_folder = std::string(g_get_user_data_dir()) + "/" + context_.config.identifier;
    const std::string cache_folder = std::string(g_get_user_cache_dir()) + "/" + context_.config.identifier;
    // A persistent data folder of our own: localStorage and IndexedDB survive a restart.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Every request on the program's scheme is answered by on_scheme_request from the embedded
    // assets.
    webkit_web_context_register_uri_scheme(web_context_, kScheme.data(), &GtkShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // Marked secure and CORS-enabled, so the scheme's pages run in a secure context and can fetch
    // from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
    Downloads::Reporter report;
    // Download lines reach an observer only when one is hooked; otherwise the reporter stays
    // empty.
    if (hooks_.observer != nullptr) report = [observer = hooks_.observer](const std::string& line) { observer->on_download(line); };
    // hooks_ are read here, so they must be set before this call; an observer hooked later gets no
    // download lines.
    downloads_ = std::make_unique<Downloads>(web_context_, std::move(report));
    if (hooks_.automation) {
        // Only a WebDriver that started us asks for a session; it then drives the main view.
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
    // Own-scheme files come from the same assets the scheme serves; any status other than 200
    // becomes the reason, e.g. "HTTP 404".
    downloads_->set_own_file_reader(
        [this](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
            AssetResponse asset = serve_asset(*context_.assets, path);
            if (asset.status != 200) return std::unexpected("HTTP " + std::to_string(asset.status));
            return std::move(asset.body);
        });

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The detail in the signal name must match kMessageHandler, the handler the page posts to.
    g_signal_connect(content, "script-message-with-reply-received::corvessa", G_CALLBACK(&GtkShell::on_script_message),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, "is-controlled-by-automation", hooks_.automation ? TRUE : FALSE,
                                         nullptr));
    g_object_unref(content);
    WebKitSettings* view_settings = webkit_web_view_get_settings(view_);
    // No inspector, and scripts cannot open windows on their own.
    webkit_settings_set_enable_developer_extras(view_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    // The page is painted by the processor and shown without the GL compositor. Where GL is the
    // software renderer (virtual machines, many desktops), composited painting costs over a core
    // while the preview plays, holds the page up so that the keyboard's frames fall behind, and
    // stalls the page for a few hundred ms when streaming starts. One window with one small
    // canvas needs no compositor on any renderer.
    webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The same dark colour as the window's CSS, so nothing light shows before the page paints.
    const GdkRGBA background{0x11 / 255.0, 0x11 / 255.0, 0x13 / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkShell::on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
    GdkGeometry limits{};
    // A minimum of zero or less in the settings falls back to 800 by 600.
    limits.min_width = settings.min_width > 0 ? settings.min_width : kWindowMinWidth;
    limits.min_height = settings.min_height > 0 ? settings.min_height : kWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: #111113; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // An icon that is missing or does not decode leaves the window without one.
    if (GdkPixbuf* icon = load_pixbuf(icon_png)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    // Closing never destroys the window directly: on_delete hands the request to the logic.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_destroy), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    downloads_->set_parent(GTK_WINDOW(window_));
    gtk_widget_show_all(window_);

    // Example: a url of index.html loads the own origin followed by /index.html.
    const std::string entry = std::string(kOwnOrigin) + "/" + settings.url;
    webkit_web_view_load_uri(view_, entry.c_str());
}

std::expected<void, std::string> GtkShell::build_tray(std::span<const std::uint8_t> icon_png) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* secondary = nullptr;
    // Each item keeps its id as object data, so one activate handler serves every item.
    for (const TrayMenuItem& entry : kTrayMenu) {
        GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
        g_object_set_data_full(G_OBJECT(item), kTrayItemKey, g_strndup(entry.id.data(), entry.id.size()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer self) {
                             auto* shell = static_cast<GtkShell*>(self);
                             const auto* id =
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(activated), kTrayItemKey));
                             if (shell->hooks_.logic) shell->hooks_.logic->handle_tray_menu_event(id);
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        // The item matching the secondary-activate id is what a middle click on the indicator
        // triggers.
        if (entry.id == kTraySecondaryActivateItem) secondary = item;
    }
    gtk_widget_show_all(menu);

    // The indicator takes its icon from a file: the embedded icon is written to our
    // private runtime folder.
    GdkPixbuf* icon = icon_png.empty() ? nullptr : load_pixbuf(icon_png);
    if (icon == nullptr) return std::unexpected(std::string("Missing application tray icon"));
    g_object_unref(icon);
    const auto runtime = runtime_directory();
    if (!runtime) return std::unexpected(runtime.error());
    const std::filesystem::path icon_folder = *runtime / (context_.config.identifier + "-icons");
    std::error_code error;
    std::filesystem::create_directories(icon_folder, error);
    std::ofstream(icon_folder / "corvessa.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(icon_png.data()), static_cast<std::streamsize>(icon_png.size()));

    // The icon name "corvessa" refers to corvessa.png written above, looked up in icon_folder.
    AppIndicator* indicator = app_indicator_new_with_path(context_.config.identifier.c_str(), "corvessa",
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                          icon_folder.c_str());
    app_indicator_set_title(indicator, context_.config.product_name.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(indicator, secondary);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    // Kept as a GObject and released in the destructor.
    indicator_ = G_OBJECT(indicator);
    return {};
}

int GtkShell::run() {
    // Blocks until gtk_main_quit; the result is the code exit stored last.
    gtk_main();
    return exit_code_.load();
}

bool GtkShell::has_main_window() { return window_ != nullptr; }
// These assume the window exists; only hide_window checks for a destroyed one.
void GtkShell::show_window() { gtk_widget_show(window_); }
void GtkShell::unminimize_window() { gtk_window_deiconify(GTK_WINDOW(window_)); }
void GtkShell::focus_window() { gtk_window_present(GTK_WINDOW(window_)); }

std::expected<void, std::string> GtkShell::hide_window() {
    if (window_ == nullptr) return std::unexpected(std::string("window not found"));
    gtk_widget_hide(window_);
    return {};
}

void GtkShell::emit_all(std::string_view event, std::string payload_json) {
    // The observer sees the event at once, before the page does.
    if (hooks_.observer != nullptr) hooks_.observer->on_event(event, payload_json);
    deliver_event(event, payload_json);
}

void GtkShell::exit(int code) {
    // The code is stored before the quit is queued, so run() returns it.
    exit_code_ = code;
    // Quitting from a queued task lets exit be called from any thread.
    post_to_main([] { gtk_main_quit(); });
}

void GtkShell::emit_to_main(std::string_view event, std::string payload_json) {
    // The event and payload are copied into the task, and alive keeps it from touching a destroyed
    // shell.
    post_to_main([this, alive = alive_, event = std::string(event), payload = std::move(payload_json)] {
        if (alive->load()) deliver_event(event, payload);
    });
}

void GtkShell::deliver_event(std::string_view event, const std::string& payload_json) {
    // After the window is destroyed the view is null and events are dropped.
    if (view_ == nullptr) return;
    // Example: event update with payload {"a":1} runs the dispatcher as (…)("update",{"a":1}); the
    // name is JSON-quoted, while the payload is inserted as given and must already be valid JSON.
    const std::string script = "window.__CORVESSA_DISPATCH_EVENT__ && window.__CORVESSA_DISPATCH_EVENT__(" +
                               nlohmann::json(std::string(event)).dump() + "," + payload_json + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    // Only the exact own origin or paths under it are served; another host on the same scheme gets
    // not found.
    if (!uri.starts_with(std::string(kOwnOrigin) + "/") && uri != kOwnOrigin) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Every status from serve_asset, 404 included, goes back as a normal response with its body.
    const AssetResponse asset = serve_asset(*self->context_.assets, webkit_uri_scheme_request_get_path(request));
    GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    if (!asset.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", asset.csp.c_str());
    // no-cache makes each load ask the assets again rather than reuse a stored copy.
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    // A call posted as JSON text costs this thread a copy before its size is checked; one
    // posted as an object is first decoded by WebKit and then written out as JSON text.
    char* json = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    // A value that cannot be written as JSON becomes empty text for parse_page_call.
    const std::string text = json != nullptr ? json : "";
    g_free(json);
    self->handle_message(text, reply, jsc_value_get_context(value));
    // TRUE tells WebKit the reply will be answered, now or later.
    return TRUE;
}

void GtkShell::handle_message(const std::string& text, WebKitScriptMessageReply* raw_reply, JSCContext* js) {
    // Shared, so each asynchronous answer path can keep the reply after this method returns.
    auto reply = std::make_shared<PendingReply>(raw_reply, js);
    auto call = parse_page_call(text);
    if (!call) {
        reply->send(envelope(false, std::string(call.error())));
        return;
    }
    const std::string& command = call->command;
    // Only the main frame ever holds a document (subframe documents are refused in
    // `on_decide_policy`), so the view's address is the sender's.
    const char* page = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    const InvocationSource source{main_window_label, page != nullptr ? page : ""};
    // The command, its arguments, the window label and the page address are checked before any
    // routing; a refusal is answered with the error's text.
    if (auto allowed = check_invocation(context_.allowlist, command, call->args, source, kOwnOrigin); !allowed) {
        reply->send(envelope(false, std::string(to_string(allowed.error()))));
        return;
    }
    if (is_updater_operation(command)) {
        // A check or download waits on the network: answered from the updater's thread.
        const auto answer = [reply, alive = alive_](CommandOutcome outcome) {
            post_to_main([reply, alive, outcome = std::move(outcome)] {
                if (alive->load()) reply->send(envelope(outcome.ok, outcome.value));
            });
        };
        if (hooks_.updater) {
            hooks_.updater->run(command, call->args, answer);
        } else {
            UpdaterSteps(UpdaterCall{}).run(command, call->args, answer);  // answered at once: no update
        }
        return;
    }
    // Any command containing ':' is a platform operation, answered at once on this thread.
    if (command.find(':') != std::string::npos) {
        handle_platform_operation(command, *reply);
        return;
    }
    // Without a dispatcher, or when it does not handle the command, the page gets "command NAME
    // not found".
    const bool handled = hooks_.dispatcher != nullptr &&
                         hooks_.dispatcher->dispatch_command(
                             {command, std::move(call->args), std::string(main_window_label),
                              [reply, alive = alive_](CommandOutcome outcome) {
                                  // The dispatcher may answer from any thread; the reply is always
                                  // sent from the main loop, and only while the shell lives.
                                  post_to_main([reply, alive, outcome = std::move(outcome)] {
                                      if (alive->load()) reply->send(envelope(outcome.ok, outcome.value));
                                  });
                              }});
    if (!handled) reply->send(envelope(false, "command " + command + " not found"));
}

void GtkShell::handle_platform_operation(const std::string& operation, PendingReply& reply) {
    const PlatformServices services{context_.config.version, hooks_.autostart};
    const CommandOutcome outcome = answer_platform_operation(operation, services);
    reply.send(envelope(outcome.ok, outcome.value));
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    // New-window requests are always refused; on_create also returns no view.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The page never leaves our own origin, nor its own page: a file of ours (a link
        // with or without `download`, an export's blob) is saved, and the page stays.
        switch (classify_navigation(uri != nullptr ? uri : "", kOwnOrigin, "/index.html")) {
            case NavigationVerdict::Load: break;
            case NavigationVerdict::Download:
                // A blob: URL holds data from the page itself, which WebKit's own download can
                // read.
                if (std::string_view(uri).starts_with("blob:")) {
                    webkit_policy_decision_download(decision);
                } else {
                    // WebKit's downloads cannot load our scheme; the program holds the file.
                    webkit_policy_decision_ignore(decision);
                    static_cast<GtkShell*>(self)->downloads_->save_own_file(uri);
                }
                return TRUE;
            case NavigationVerdict::Refuse: webkit_policy_decision_ignore(decision); return TRUE;
        }
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
        !webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        // No frame but the main one holds a document: the message channel cannot tell
        // which frame sent a call, so no other frame may exist to send one.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Only a page replaces the page (navigations to files are saved before they get here).
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        const char* mime = webkit_uri_response_get_mime_type(response);
        // A main-frame response that is not text/html is ignored, and the current page stays.
        if (mime == nullptr || std::string_view(mime) != "text/html") {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // FALSE leaves every remaining decision to WebKit's default, allowed loads included.
    return FALSE;
}

// No popup view is ever created.
GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Corvessa");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session's one browsing context is the main window's view: the program opens no other.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                         return static_cast<GtkShell*>(shell)->view_;
                     }),
                     self);
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    // The load hook fires at the start of every main-frame load, reloads included.
    if (event == WEBKIT_LOAD_STARTED && self->hooks_.on_main_frame_load) self->hooks_.on_main_frame_load();
    if (event == WEBKIT_LOAD_FINISHED && self->hooks_.observer != nullptr) self->hooks_.observer->on_load_finished();
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    if (self->hooks_.logic) self->hooks_.logic->handle_window_event(WindowEvent::CloseRequested);
    return TRUE;  // the window stays; the interface decides
}

void GtkShell::on_destroy(GtkWidget*, gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    if (self->hooks_.logic) self->hooks_.logic->handle_window_event(WindowEvent::Destroyed);
    // Dialogs opened later get no parent instead of a destroyed window.
    if (self->downloads_) self->downloads_->set_parent(nullptr);
    // Cleared so later shows, hides and events see no window and no view.
    self->window_ = nullptr;
    self->view_ = nullptr;
}

}  // namespace corvessa::linux_platform
