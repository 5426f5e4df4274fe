#pragma once

#include <QString>

#include "ftp/FtpSession.h"

class ConnectionSettings;
class Desktop;
class RemoteFileList;

namespace command {

// "Refresh List": lists the spreadsheet files of the remote folder into the remote list, then
// says "Done.". A failed login, or a listing that did not arrive whole, says "Could not connect."
// and leaves the list as it was.
void RefreshRemoteList(Desktop& desktop, const ConnectionSettings& settings, RemoteFileList& list,
                       const FtpSessionFactory& makeSession);

}  // namespace command

// Empties the list, then appends, in the server's order and unticked, every spreadsheet entry of
// the remote folder `folder` ("" the login folder, "data/" below it), each as the folder followed
// by the entry's name. A folder the server refuses to list leaves the list empty. False, with the
// list as it was, when the listing did not arrive whole (ListingDidNotArrive).
bool ListRemoteFiles(FtpSession& session, RemoteFileList& list, const QString& folder);
