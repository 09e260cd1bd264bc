// Whole-file rewrites that never leave a half-written file behind: the bytes
// go to a temporary file in the target's folder, which is flushed to disk and
// then renamed over the target. Readers see either the old or the new file.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "lib/errors/errors.h"

namespace zv::atomicfile {

// Replaces the file at path with bytes, with exactly the given mode (the
// process's file-creation mask does not apply). The target is never opened:
// a symbolic link at path is replaced by the new file, not written through.
// On failure the old file is left untouched, no temporary file remains, and
// the error says which step failed (the caller adds the path).
errors::Error writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// As writeFileAtomic with the bytes flushed before the rename but the folder
// not flushed after it: a crash never leaves a torn or empty file, but a
// power cut may undo the latest rename (the file system's next flush of
// anything takes it along). For values rewritten at every step of a job,
// where going back one step is harmless and a second flush per write is not.
errors::Error writeFileAtomicWithoutFolderSync(const std::filesystem::path& path, std::string_view bytes,
                                               mode_t mode = 0600);

// As writeFileAtomic, without the flushes to disk: readers still see the old
// or the new file whole, and a process that dies loses nothing written, but
// a power cut may keep the old file. For values rewritten very often whose
// latest state is not worth a disk flush.
errors::Error writeFileAtomicUnsynced(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

}  // namespace zv::atomicfile
