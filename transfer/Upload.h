#pragma once

#include <QString>

#include "ftp/FtpSession.h"

class ConnectionSettings;
class Desktop;
class LocalFileList;
class PointerControl;

namespace command {

// "Start Uploading Excel Files": sends every file of the local list, in list order, into the
// remote folder in blocks of 1024 bytes, writing "uploading N%" into each row's status and
// letting window events run after every block. The pointer is Busy while it runs.
void UploadLocalFiles(Desktop& desktop, const ConnectionSettings& settings, LocalFileList& list,
                      PointerControl& pointer, const FtpSessionFactory& makeSession);

}  // namespace command

// The share of `length` bytes that `sent` bytes are, in whole percent: rounded to the nearest
// whole number with halves to the even neighbour (the default rounding mode). An empty file counts
// as complete.
qint64 UploadPercent(qint64 sent, qint64 length);

// The least byte count at which that share can be above `percent`: for every smaller one it is
// `percent` or less.
qint64 UploadPercentRisesAt(qint64 percent, qint64 length);

// The status text of a row after `sent` of `length` bytes: "uploading N%", N rounded to the
// nearest whole number with halves to the even neighbour.
QString UploadStatus(qint64 sent, qint64 length);
