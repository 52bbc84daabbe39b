/*
 * Sends every file the page downloads through a save dialog. WebKit downloads are caught when the
 * context starts them, and each waits while a modal GTK file chooser picks its destination; the
 * dialog's answer callback is stored on the dialog itself. on_failed and on_finished report the
 * outcome and release the download. Files of the program's own scheme bypass WebKit: save_own_file
 * reads their bytes through the reader and writes them after the same dialog. close_dialog is
 * where an answered dialog ends, whether the user or answer_dialog answered it.
 */
#include "platform/linux/downloads.h"

#include <algorithm>
#include <cstdio>

#include "platform/linux/navigation_rules.h"

namespace corvessa::linux_platform {

namespace {

// The dialog is the program's own, like the tray menu: its texts are bilingual and fixed.
constexpr const char* kDialogTitle = "Lưu tệp / Save file";
constexpr const char* kCancelText = "Hủy / Cancel";
constexpr const char* kSaveText = "Lưu / Save";

// Object-data keys: one holds a dialog's answer callback, the other marks a download whose failure
// has already been reported.
constexpr const char* kDoneKey = "corvessa-done";
constexpr const char* kFailedKey = "corvessa-failed";

}  // namespace

Downloads::Downloads(WebKitWebContext* context, Reporter report)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))), report_(std::move(report)) {
    // The handler id is kept so the destructor disconnects exactly this handler from the context,
    // which it only references.
    started_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(&Downloads::on_download_started), this);
}

Downloads::~Downloads() {
    g_signal_handler_disconnect(context_, started_handler_);
    // Disconnecting before destroying keeps on_response from reaching a Downloads that is going
    // away; the dialog's stored callback is then freed with it, never run.
    for (GtkWidget* dialog : dialogs_) {
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_widget_destroy(dialog);
    }
    // Nothing of these may call back into a gone object; a download without its
    // destination is not left half-written either.
    for (WebKitDownload* download : downloads_) {
        g_signal_handlers_disconnect_by_data(download, this);
        // Handlers go first, so whatever the cancellation emits reaches no one.
        webkit_download_cancel(download);
        g_object_unref(download);
    }
    g_object_unref(context_);
}

void Downloads::report(const std::string& line) const {
    if (report_) report_(line);
}

void Downloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    // The download is referenced here and held in downloads_ until on_finished or the destructor
    // releases it.
    static_cast<Downloads*>(self)->downloads_.push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(&Downloads::on_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(&Downloads::on_finished), self);
}

using DialogDone = std::function<void(std::optional<std::string>)>;

void Downloads::ask(const std::string& name, DialogDone done) {
    // parent_ is null once the window is destroyed; the dialog then has no parent window.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(kDialogTitle, parent_, GTK_FILE_CHOOSER_ACTION_SAVE, kCancelText,
                                                    GTK_RESPONSE_CANCEL, kSaveText, GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // Falls back to the home folder when no download folder is set or it is not an existing
    // directory.
    if (folder == nullptr || !g_file_test(folder, G_FILE_TEST_IS_DIR)) folder = g_get_home_dir();
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The answer callback lives on the dialog: either close_dialog steals and deletes it, or
    // destroying the widget frees it through this notify.
    g_object_set_data_full(G_OBJECT(dialog), kDoneKey, new DialogDone(std::move(done)),
                           [](gpointer data) { delete static_cast<DialogDone*>(data); });
    g_signal_connect(dialog, "response", G_CALLBACK(&Downloads::on_response), this);
    dialogs_.push_back(dialog);
    gtk_widget_show(dialog);
    // The reported name is read back from the chooser after showing, so it is the name the dialog
    // really offers.
    char* offered = gtk_file_chooser_get_current_name(chooser);
    report("dialog " + std::string(offered != nullptr ? offered : ""));
    g_free(offered);
}

// Answered later, from the dialog: the download waits until then.
gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self_pointer) {
    auto* self = static_cast<Downloads*>(self_pointer);
    // This extra reference keeps the download alive until the dialog answers, even if on_finished
    // has already released the list's reference.
    g_object_ref(download);
    // The suggested name goes through safe_file_name before the dialog offers it; a missing
    // suggestion becomes empty text.
    self->ask(safe_file_name(suggested != nullptr ? suggested : ""), [download](std::optional<std::string> path) {
        if (path) {
            // The dialog has asked before replacing a file.
            webkit_download_set_allow_overwrite(download, TRUE);
            webkit_download_set_destination(download, path->c_str());
        } else {
            webkit_download_cancel(download);
        }
        g_object_unref(download);
    });
    // TRUE tells WebKit the destination is being decided here, so the download waits instead of
    // taking a default.
    return TRUE;
}

void Downloads::save_own_file(std::string_view uri) {
    const auto authority = uri.find("://");
    // With no "://" the path is empty; an authority with no '/' after it reads as the root "/".
    const auto path_start = authority == std::string_view::npos ? uri.size() : uri.find('/', authority + 3);
    std::string_view path = path_start == std::string_view::npos ? std::string_view("/") : uri.substr(path_start);
    path = path.substr(0, path.find_first_of("?#"));
    // Without a reader the save fails with a fixed reason and no dialog opens.
    auto bytes = read_own_file_ ? read_own_file_(path) : std::unexpected(std::string("no files to save"));
    if (!bytes) {
        std::fprintf(stderr, "Corvessa: %s cannot be saved: %s\n", std::string(path).c_str(), bytes.error().c_str());
        report("failed " + bytes.error());
        return;
    }
    // For a path with no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
    // is the segment.
    const std::string segment(path.substr(path.find_last_of('/') + 1));
    char* decoded = g_uri_unescape_string(segment.c_str(), nullptr);
    const std::string name = safe_file_name(decoded != nullptr ? decoded : segment);
    g_free(decoded);
    // The bytes move into the callback and stay in memory until the dialog is answered or
    // destroyed.
    ask(name, [this, bytes = std::move(*bytes)](std::optional<std::string> target) {
        if (!target) {
            report("cancelled");
            return;
        }
        // Written beside and renamed over: the chosen file is never left half-written.
        GError* error = nullptr;
        if (g_file_set_contents(target->c_str(), reinterpret_cast<const gchar*>(bytes.data()),
                                static_cast<gssize>(bytes.size()), &error)) {
            report("saved " + *target);
        } else {
            std::fprintf(stderr, "Corvessa: a download failed: %s\n", error->message);
            report(std::string("failed ") + error->message);
            g_error_free(error);
        }
    });
}

void Downloads::on_response(GtkDialog* dialog, gint response, gpointer self_pointer) {
    std::optional<std::string> path;
    // Any response other than accept, including closing the dialog, becomes a cancel; an accept
    // with no filename does too.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = chosen;
            g_free(chosen);
        }
    }
    static_cast<Downloads*>(self_pointer)->close_dialog(GTK_WIDGET(dialog), std::move(path));
}

void Downloads::close_dialog(GtkWidget* dialog, std::optional<std::string> path) {
    // Taken out first: the dialog goes before its answer runs, whatever that does.
    auto* done = static_cast<DialogDone*>(g_object_steal_data(G_OBJECT(dialog), kDoneKey));
    // Disconnecting first stops any further response from this dialog reaching on_response.
    g_signal_handlers_disconnect_by_data(dialog, this);
    std::erase(dialogs_, dialog);
    gtk_widget_destroy(dialog);
    if (done != nullptr) {
        (*done)(std::move(path));
        delete done;
    }
}

// A driver's answer closes the dialog as the person's would, without the chooser's own checks of
// what its entry holds: those run on the chooser's folder loading, and a busy machine has been seen
// to leave an accept waiting there for good.
bool Downloads::answer_dialog(const std::string& answer) {
    if (dialogs_.empty()) return false;
    // Any answer other than "cancel" is used as the path itself.
    close_dialog(dialogs_.front(), answer == "cancel" ? std::nullopt : std::optional<std::string>(answer));
    return true;
}

gboolean Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self_pointer) {
    auto* self = static_cast<Downloads*>(self_pointer);
    // The mark tells on_finished, which also runs after a failure, not to report a save.
    g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        self->report("cancelled");
    } else {
        std::fprintf(stderr, "Corvessa: a download failed: %s\n", error != nullptr ? error->message : "");
        self->report(std::string("failed ") + (error != nullptr ? error->message : ""));
    }
    // FALSE lets other handlers of "failed" run as well.
    return FALSE;
}

void Downloads::on_finished(WebKitDownload* download, gpointer self_pointer) {
    auto* self = static_cast<Downloads*>(self_pointer);
    if (g_object_get_data(G_OBJECT(download), kFailedKey) == nullptr) {  // else "failed" has told
        const char* destination = webkit_download_get_destination(download);
        self->report(std::string("saved ") + (destination != nullptr ? destination : ""));
    }
    // The lookup guards the release: only a download still held in the list has its handlers and
    // reference dropped.
    if (const auto it = std::ranges::find(self->downloads_, download); it != self->downloads_.end()) {
        self->downloads_.erase(it);
        g_signal_handlers_disconnect_by_data(download, self);
        g_object_unref(download);
    }
}

}  // namespace corvessa::linux_platform
