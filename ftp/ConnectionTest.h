#pragma once

#include "ftp/FtpSession.h"
#include "shell/ConnectionSettings.h"
#include "shell/Desktop.h"

// "Test Connection": logs in with the four FTP settings as typed and tells the outcome in one
// message box ("Connection OK.", "Could not connect." or "Connection to service failed!"). Reads
// no remote folder, transfers nothing, and leaves no session open.
void PushButton9_Click(Desktop& desktop, const ConnectionSettings& settings,
                       const FtpSessionFactory& sessions);
