#pragma once

#include <QFile>
#include <QString>
#include <optional>

#include "base/ProgramEnd.h"

// A download's bytes go to a hidden file beside the target, which replaces the target only when
// the whole file has arrived; on failure the target is untouched and the partial file goes. The
// partial file is deleted also when the program ends in the middle of the download.
class PartialFile {
  public:
    explicit PartialFile(const QString& targetPath);
    ~PartialFile();  // deletes the partial file unless it replaced the target
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Makes the partial file. False when the target's folder is not there, the target names no
    // file, or no partial file could be made there.
    bool Open();
    // Where the bytes go (unbuffered).
    QFile& File() { return part_; }
    // Empties the partial file for a new attempt.
    void Restart();
    // Closes the partial file; true when every byte written reached it.
    bool Close();
    // Puts the closed partial file in the place of the target, with the target's permissions.
    // False when that failed (the partial file is then deleted with this object).
    bool ReplaceTarget();

  private:
    QString targetPath_;
    QFile part_;
    std::optional<DeleteAtProgramEnd> goesAtEnd_;
    bool replaced_ = false;
};
