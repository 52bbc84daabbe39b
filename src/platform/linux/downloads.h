#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::linux_platform {

// Saves what the page downloads (a profile export, a reference file): every download asks
// where to go in a save dialog that offers the suggested name; cancelling the dialog
// cancels the download. The page stays where it is.
class Downloads {
public:
    // A file of our own origin by its path: its bytes, or the reason there are none.
    using OwnFileReader = std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::string_view path)>;

    // Told "dialog NAME" when a dialog opens and "saved PATH", "cancelled" or "failed TEXT"
    // when a download ends; a test build watches it, the program passes none.
    using Reporter = std::function<void(const std::string& line)>;

    Downloads(WebKitWebContext* context, Reporter report);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // WebKit's downloads cannot load our own scheme, whose files the program holds itself:
    // they are saved from here, through the same dialog.
    void set_own_file_reader(OwnFileReader reader) { read_own_file_ = std::move(reader); }
    // Saves a file of our own origin ("scheme://authority/path...").
    void save_own_file(std::string_view uri);

    // The window the dialogs belong to; none once it is gone.
    void set_parent(GtkWindow* parent) { parent_ = parent; }

    // Answers the oldest open dialog, as a user would, with a file path to save to, or
    // "cancel" (a test build's driver stands in for the user). False when no dialog is open.
    bool answer_dialog(const std::string& answer);

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
    // Opens the save dialog offering `name`; `done` gets the chosen path, or none on cancel.
    void ask(const std::string& name, std::function<void(std::optional<std::string>)> done);
    static void on_response(GtkDialog* dialog, gint response, gpointer self);
    void close_dialog(GtkWidget* dialog, std::optional<std::string> path);
    static gboolean on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);
    void report(const std::string& line) const;

    WebKitWebContext* context_;
    gulong started_handler_ = 0;
    Reporter report_;
    GtkWindow* parent_ = nullptr;
    OwnFileReader read_own_file_;
    std::vector<GtkWidget*> dialogs_;          // open, oldest first
    std::vector<WebKitDownload*> downloads_;   // running, each holding a reference
};

}  // namespace corvessa::linux_platform
