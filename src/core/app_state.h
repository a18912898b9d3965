#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_lock.h"
#include "recovery.h"
#include "save_target.h"
#include "text_import.h"

namespace vz {

// A value behind its own mutex, held only for one read or write.
template<typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Moves the value out, leaving a default-constructed one behind.
    T take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, T {});
    }

    template<typename F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value {};
};

// The one shared backend record. Members set at start-up and never changed are plain; every
// member that changes later has its own lock.
struct AppState {
    std::filesystem::path temp_root;
    std::filesystem::path data_folder;
    std::string instance_id;
    std::filesystem::path instance_folder;

    Guarded<std::optional<FileLock>> instance_lock;
    Guarded<std::uint64_t> doc_seq { 1 };
    Guarded<std::optional<std::filesystem::path>> current_path;
    Guarded<std::optional<std::filesystem::path>> save_suggestion;
    Guarded<std::optional<std::filesystem::path>> blank_origin;
    Guarded<std::optional<RecoverySession>> recovery;
    Guarded<std::optional<std::string>> pending_open_file;
    // The editor kind of a new document to start with, handed to the page once like the file.
    Guarded<std::optional<std::string>> pending_new_document;
    Guarded<std::optional<TextFormat>> text_format;
    Guarded<std::optional<std::filesystem::path>> printed_pdf;
    Guarded<std::vector<std::filesystem::path>> picked_image_files;
    Guarded<std::vector<std::filesystem::path>> granted_pasted_pictures;
    Guarded<bool> document_modified { false };

    // The current document's file as it was when this process opened or last wrote it; a save in
    // place first checks that nobody else has written it since.
    Guarded<std::optional<std::pair<std::filesystem::path, DiskIdentity>>> disk_identity;
    // Characters of a document payload received so far when the page sends it in parts.
    struct EditorBinUpload {
        std::uint64_t total = 0;
        std::uint64_t received = 0;
    };
    Guarded<std::optional<EditorBinUpload>> editor_bin_upload;
    // Held across every write of Editor.bin and every conversion from it, so that writes and saves
    // of this instance run one after the other and a conversion never reads a half-written source.
    std::mutex document_writes;
    // The document key the page presented when it last wrote Editor.bin; nothing when it presented
    // none. A save over a file checks it (page_document.h).
    Guarded<std::optional<std::string>> editor_bin_key;
    // Set when open_document has just written Editor.bin: the document key it was opened under and
    // the file as it stood then. Every other write of Editor.bin and every reset for a new document
    // clears it, so that a recovery session may begin from those bytes without the page sending
    // them back.
    struct OpenedEditorBin {
        std::string doc_key;
        DiskIdentity identity;
    };
    Guarded<std::optional<OpenedEditorBin>> opened_editor_bin;
};

} // namespace vz
