#pragma once

#include <QString>
#include <functional>

#include "ftp/FtpSession.h"

class ConnectionSettings;
class Desktop;
class Form2;
struct RemotePickerState;

// Shows the remote folder picker as a modal window without owner, waits until it has closed and
// returns the folder last chosen with "OK" in this run of the program (empty before the first).
// `whileOpen`, when given, runs on the open window once its opening steps are done; it must close
// the window (tests drive the picker through it).
QString SelectFTPFolder(Desktop& desktop, const ConnectionSettings& settings,
                        const FtpSessionFactory& sessions, RemotePickerState& state,
                        const std::function<void(Form2&)>& whileOpen = {});

namespace command {

// The "..." button beside the remote folder: runs the picker (`selectFolder`, normally
// SelectFTPFolder) and writes its result, or "/" when it gave none, into the remote folder text.
void PickRemoteFolder(Desktop& desktop, ConnectionSettings& settings,
                      const std::function<QString()>& selectFolder);

}  // namespace command
