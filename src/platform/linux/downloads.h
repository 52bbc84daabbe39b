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

    // `report_to_stdout`: smoke runs print "download dialog NAME" when a dialog opens and
    // "download saved PATH", "download cancelled" or "download failed TEXT" when it ends.
    Downloads(WebKitWebContext* context, bool report_to_stdout);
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

    // Smoke runs: answers the oldest open dialog, as a user would, with a file path to save
    // to, or "cancel". False when no dialog is open.
    bool answer_dialog(const std::string& answer);

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
    // Opens the save dialog offering `name`; `done` gets the chosen path, or none on cancel.
    void ask(const std::string& name, std::function<void(std::optional<std::string>)> done);
    static void on_response(GtkDialog* dialog, gint response, gpointer self);
    static gboolean on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);
    void report(const std::string& line) const;

    WebKitWebContext* context_;
    gulong started_handler_ = 0;
    bool report_to_stdout_;
    GtkWindow* parent_ = nullptr;
    OwnFileReader read_own_file_;
    std::vector<GtkWidget*> dialogs_;          // open, oldest first
    std::vector<WebKitDownload*> downloads_;   // running, each holding a reference
};

}  // namespace corvessa::linux_platform
