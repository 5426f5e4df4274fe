#include "ftp/PacedUpload.h"

#include <QElapsedTimer>
#include <QList>
#include <algorithm>

#include "base/ProgramEnd.h"
#include "platform/Socket.h"

// curl asks for the next bytes once it has sent the last ones. The source is read at most
// kUploadReadAhead ahead of where the caller has got (to its end once the caller closed the
// upload): the caller waits for its bytes to leave this computer, and meanwhile curl keeps the
// connection busy with the next ones.
size_t PacedUpload::OnRead(char* buffer, size_t size, size_t count, void* self) {
    auto* s = static_cast<PacedUpload*>(self);
    s->readCalled_ = true;
    if (s->sourceFailed_ || (!s->endOfData_ && s->read_ >= s->written_ + kUploadReadAhead))
        return CURL_READFUNC_PAUSE;
    const qint64 got = s->source_(buffer, static_cast<qint64>(size * count));
    // A source that ends before the bytes written fails too. Paused rather than aborted: the
    // caller aborts the upload so that the server does not keep the part.
    if (got < 0 || (got == 0 && s->read_ < s->written_)) {
        s->sourceFailed_ = true;
        return CURL_READFUNC_PAUSE;
    }
    // Read ahead to the source's end: only the caller's close ends the file (curl takes no bytes
    // as the end).
    if (got == 0 && !s->endOfData_)
        return CURL_READFUNC_PAUSE;
    s->read_ += got;
    return static_cast<size_t>(got);
}

void PacedUpload::Begin(FtpSession::UploadSource source) {
    uploading_ = true;
    readCalled_ = false;
    endOfData_ = false;
    sourceFailed_ = false;
    source_ = std::move(source);
    written_ = read_ = delivered_ = 0;
}

void PacedUpload::AbortAtProgramEnd() {
    // At the program's end nothing else of the program may run: the abort waits for the
    // server's answer without handing the event loop a turn.
    abortAtProgramEnd_ = RegisterCleanupAction([this] {
        request_.SetWaitHook(nullptr);
        Abort(kAbortAtEndMs);
    });
}

// The bytes of the upload that have left this computer: those curl has sent, less those the
// system has not yet sent from the data connection's send queue. A send buffer taken whole by the
// system counts only as it goes out: on a slow link the system takes megabytes at once, and the
// row showed 100% while most of the file had not left. Bytes on their way count as gone: waiting
// for their acknowledgement tied each wait to the server's delayed acknowledgements, and uploads
// to pure-ftpd took two to eight times as long as curl's.
qint64 PacedUpload::UpdateDelivered() {
    curl_off_t sent = 0;
    curl_easy_getinfo(request_.Easy(), CURLINFO_SIZE_UPLOAD_T, &sent);
    const qint64 queued =
        request_.HasDataConnection() ? platform::UnsentBytes(request_.DataSocket()) : 0;
    delivered_ = std::max(delivered_, static_cast<qint64>(sent) - queued);
    return delivered_;
}

// Lets curl read and send the source until the bytes the caller has got to have left this
// computer. Kept out of `Write`, which runs at every 1 KiB block and gets here about once per
// send buffer on a fast link: inlined, its wait made every block save and restore six registers.
Q_NEVER_INLINE bool PacedUpload::LetCurlSend() {
    request_.SetAcknowledgementWait(0);
    qint64 seen = delivered_;
    const auto enough = [this, &seen] {
        if (sourceFailed_)
            return true;
        if (read_ < written_)
            return false;
        if (UpdateDelivered() >= written_)
            return true;
        // Only the system's sending is awaited, which wakes no wait on curl's sockets once curl
        // has nothing more to send: look again soon while bytes keep leaving, less often while
        // none do (a slow or stalled link).
        const qint64 wait = delivered_ > seen ? 1 : 2 * request_.AcknowledgementWait();
        seen = delivered_;
        request_.SetAcknowledgementWait(std::min(kHookIntervalMs, std::max<qint64>(1, wait)));
        return false;
    };
    if (read_ < written_ + kUploadReadAhead)
        curl_easy_pause(request_.Easy(), CURLPAUSE_CONT);
    const bool sent = enough() ? !sourceFailed_ : !request_.Drive(enough) && !sourceFailed_;
    request_.SetAcknowledgementWait(0);
    return sent;
}

bool PacedUpload::SendRest() {
    endOfData_ = true;
    curl_easy_pause(request_.Easy(), CURLPAUSE_CONT);
    request_.Drive([this] { return sourceFailed_; });  // the server's final reply confirms the file
    return request_.Done() && request_.Result() == CURLE_OK;
}

// ABOR on the control connection, and the data connection reset rather than closed (a closed
// one reads as the end of the file). curl then drops the connection and logs in again for the
// next request.
//
// An ABOR written past curl into an encrypted control connection would break its TLS stream,
// so an encrypted session sends none. The server sees instead its control connection reset
// in the middle of the upload, its client gone: pyftpdlib then ends the transfer as aborted
// and closes the data connection, which this side awaits. (A FIN alone does not do: pyftpdlib
// answers it with its TLS closing message and waits for the client's, keeping the transfer
// open.) Then the data connection is reset at once, before curl closes its TLS with a
// closing message, which reads as the end of the file just as a plain close does. A server
// that reads only the data connection during a transfer (vsftpd) sees that reset as a failed
// transfer (426), as it does after ABOR.
void PacedUpload::Abort(qint64 waitMs) {
    if (request_.Running() && !request_.Done() && request_.HasDataConnection()) {
        const curl_socket_t control = request_.ControlSocket();
        const curl_socket_t data = request_.DataSocket();
        if (request_.ControlIsEncrypted()) {
            request_.ResetNow(control);
            AwaitServer(data, waitMs, [](const QByteArray&) { return true; });
            request_.ResetNow(data);
        } else {
            if (platform::Send(control, "ABOR\r\n", 6) == 6) {
                AwaitServer(control, waitMs, [](const QByteArray& replies) {
                    const QList<QByteArray> lines = replies.split('\n');
                    return std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& l) {
                        return l.size() > 3 && l.startsWith('2') && l.at(3) == ' ';
                    });
                });
            }
            platform::ResetOnClose(data);
        }
    }
    End();
}

// Reads a connection until `enough` holds for what arrived (the server confirmed the abort),
// the connection ends or `waitMs` passed. The connection is dropped afterwards, so nothing read
// here is missed by anyone.
void PacedUpload::AwaitServer(curl_socket_t socket, qint64 waitMs,
                              const std::function<bool(const QByteArray&)>& enough) {
    QElapsedTimer waited;
    waited.start();
    QByteArray received;
    while (waited.elapsed() < waitMs) {
        if (platform::Readable(socket, static_cast<int>(kHookIntervalMs))) {
            char buffer[512];
            const qint64 got = platform::Receive(socket, buffer, sizeof buffer);
            if (got <= 0)
                return;
            received.append(buffer, static_cast<qsizetype>(got));
            if (enough(received))
                return;
        }
        if (request_.WaitHook())
            request_.WaitHook()();
    }
}

void PacedUpload::End() {
    ForgetAbortAtProgramEnd();
    request_.Finish();
    uploading_ = false;
    source_ = nullptr;
}

void PacedUpload::Forget() {
    uploading_ = false;
    ForgetAbortAtProgramEnd();
}

void PacedUpload::ForgetAbortAtProgramEnd() {
    if (abortAtProgramEnd_ != 0)
        UnregisterCleanupAction(abortAtProgramEnd_);
    abortAtProgramEnd_ = 0;
}
