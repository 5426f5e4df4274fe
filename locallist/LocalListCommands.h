#pragma once

#include <QString>
#include <QStringList>

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "base/PointerControl.h"
#include "base/SettingsStore.h"
#include "locallist/LocalFileList.h"

// The main window's commands on the local file list and the local folder. Each guarded command
// reports an unexpected failure with its location text and step, then goes on.

namespace command {

// "Clear List": removes every row.
void ClearLocalList(Desktop& desktop, LocalFileList& list);

// Double-click in the list: removes the current row `current` (from 1; 0 when the list has
// none). Failures are ignored without a message.
void RemoveCurrentLocalRow(LocalFileList& list, int current);

// A key pressed in the list: the Delete key (whatever the modifiers) removes the current row
// `current` (from 1; 0 when the list has none); other keys are left alone. Failures are ignored
// without a message.
void RemoveCurrentLocalRowOnKey(LocalFileList& list, int key, int current);

// "Add Excel Files": the open-files dialog; appends the chosen paths in the dialog's order.
void AddFilesByDialog(Desktop& desktop, LocalFileList& list);

// Paths dropped onto the list: appends each one unchanged, in order, folders included.
void AddDroppedFiles(LocalFileList& list, const QStringList& paths);

// "..." beside the local folder: the folder browser; the chosen folder, ending with one
// separator, becomes the local folder text.
void PickLocalFolder(Desktop& desktop, ConnectionSettings& settings);

// "Add All Excel Files In Folder": asks for an extension and a folder, then appends every file of
// that folder tree with the extension, folder by folder (the folder itself first, then breadth
// first), leaving out names that start with "~".
void AddFolderFiles(Desktop& desktop, SettingsStore& store, LocalFileList& list,
                    PointerControl& pointer);

// "Load Sample/Example Files": appends every file of the Samples folder inside `programFolder`,
// then offers to show that folder.
void LoadSampleFiles(Desktop& desktop, LocalFileList& list, const QString& programFolder);

}  // namespace command
