#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>

#include "ftp/CurlRequest.h"
#include "ftp/FtpSession.h"
#include "ftp/Tuning.h"

// The pushed upload of a session: curl reads the source straight into its send buffer, at most
// one send buffer ahead of where the caller has got, and the caller waits until its bytes have
// left this computer. An unfinished upload is aborted so that the server does not keep the part
// it received as a complete file, also when the program ends.
class PacedUpload {
  public:
    explicit PacedUpload(CurlRequest& request) : request_(request) {}
    ~PacedUpload() { ForgetAbortAtProgramEnd(); }
    PacedUpload(const PacedUpload&) = delete;
    PacedUpload& operator=(const PacedUpload&) = delete;

    // curl's read function; its data is the upload.
    static size_t OnRead(char* buffer, size_t size, size_t count, void* self);

    // Takes the bytes of a new upload from `source`, from its start.
    void Begin(FtpSession::UploadSource source);
    bool IsOpen() const { return uploading_; }
    // curl has asked for the first bytes: the server accepted the file.
    bool ReadCalled() const { return readCalled_; }
    bool SourceFailed() const { return sourceFailed_; }
    // From now on the program's end aborts the upload.
    void AbortAtProgramEnd();

    // The caller has got `size` bytes further: returns once the bytes that far have left this
    // computer. False when the transfer ended or the source failed.
    bool Write(qint64 size) {
        written_ += size;
        return delivered_ >= written_ || LetCurlSend();
    }
    // Sends the rest of the source and waits for the server's final reply. True when it
    // confirmed the file.
    bool SendRest();
    // Ends the upload without completing it, waiting at most `waitMs` for the server to take
    // note of the abort.
    void Abort(qint64 waitMs = kAbortReplyMs);
    // Ends the upload's request.
    void End();
    // Forgets the upload when its connection is closed under it.
    void Forget();

  private:
    qint64 UpdateDelivered();
    bool LetCurlSend();
    void AwaitServer(curl_socket_t socket, qint64 waitMs,
                     const std::function<bool(const QByteArray&)>& enough);
    void ForgetAbortAtProgramEnd();

    CurlRequest& request_;
    bool uploading_ = false;
    bool readCalled_ = false;
    bool endOfData_ = false;     // the caller closed the upload: the source is read to its end
    bool sourceFailed_ = false;  // the source could not give the bytes the caller wrote
    FtpSession::UploadSource source_;
    qint64 written_ = 0;    // bytes the caller has got to
    qint64 read_ = 0;       // bytes read from the source into curl's send buffer
    qint64 delivered_ = 0;  // bytes that have left this computer, as last looked up
    // While an upload is open, ending the program (the main window closed) aborts it as a failed
    // upload is aborted: the connections would otherwise just close, which the server reads as
    // the end of the file, and it would keep the part as the whole upload.
    int abortAtProgramEnd_ = 0;
};
