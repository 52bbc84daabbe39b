#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace corvessa::linux_platform {

// Saves what the page downloads (a profile export, a reference file): every download asks
// where to go in a save dialog that offers the suggested name; cancelling the dialog
// cancels the download. The page stays where it is.
class Downloads {
public:
    // `report_to_stdout`: smoke runs print "download dialog NAME" when a dialog opens and
    // "download saved PATH", "download cancelled" or "download failed TEXT" when it ends.
    Downloads(WebKitWebContext* context, bool report_to_stdout);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // The window the dialogs belong to; none once it is gone.
    void set_parent(GtkWindow* parent) { parent_ = parent; }

    // Smoke runs: answers the oldest open dialog, as a user would, with a file path to save
    // to, or "cancel". False when no dialog is open.
    bool answer_dialog(const std::string& answer);

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
    static void on_response(GtkDialog* dialog, gint response, gpointer self);
    static gboolean on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);
    void report(const std::string& line) const;

    WebKitWebContext* context_;
    gulong started_handler_ = 0;
    bool report_to_stdout_;
    GtkWindow* parent_ = nullptr;
    std::vector<GtkWidget*> dialogs_;          // open, oldest first
    std::vector<WebKitDownload*> downloads_;   // running, each holding a reference
};

}  // namespace corvessa::linux_platform
