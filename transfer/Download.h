#pragma once

#include "ftp/FtpSession.h"

class ConnectionSettings;
class Desktop;
class RemoteFileList;

namespace command {

// "Start Downloading Selected Excel Files": fetches every ticked row of the remote list, in list
// order, into the local folder (creating one missing folder level), letting window events run
// before each row, then says "Done.". A file that cannot be fetched is told and the run goes on;
// an existing local file is replaced only by a complete download. A row that lands on a local file
// an earlier row of the same run wrote is told the same way and leaves that file as it is.
void DownloadTickedFiles(Desktop& desktop, const ConnectionSettings& settings, RemoteFileList& list,
                         const FtpSessionFactory& makeSession);

}  // namespace command
