#pragma once

#include "base/ConnectionSettings.h"
#include "base/Desktop.h"
#include "ftp/FtpSession.h"

namespace command {

// "Test Connection": logs in with the four FTP settings as typed and tells the outcome in one
// message box ("Connection OK.", "Could not connect." or "Connection to service failed!"). Reads
// no remote folder, transfers nothing, and leaves no session open.
void TestConnection(Desktop& desktop, const ConnectionSettings& settings,
                    const FtpSessionFactory& sessions);

}  // namespace command
