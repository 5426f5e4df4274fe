/*
 * Shows the remote folder picker modally and hands back the folder held in the shared picker
 * state. The button command runs the picker and stores its answer, each step going through the
 * guard.
 */
#include "remotepicker/SelectFTPFolder.h"

#include "base/ConnectionSettings.h"
#include "base/ErrorReport.h"
#include "remotepicker/Form2.h"

QString SelectFTPFolder(Desktop& desktop, const ConnectionSettings& settings,
                        const FtpSessionFactory& sessions, RemotePickerState& state,
                        const std::function<void(Form2&)>& whileOpen) {
    Form2 form(desktop, settings, sessions, state);
    if (whileOpen) {
        // Queued, so whileOpen runs from the dialog's own event loop after Opened has been
        // emitted, not inside the code that emits it.
        QObject::connect(
            &form, &Form2::Opened, &form, [&form, &whileOpen] { whileOpen(form); },
            Qt::QueuedConnection);
    }
    form.exec();
    // The form writes its answer into state, which is read only after exec has returned and the
    // window has closed.
    return state.result;
}

void command::PickRemoteFolder(Desktop& desktop, ConnectionSettings& settings,
                               const std::function<QString()>& selectFolder) {
    StepGuard guard(desktop, Location(u"Form1.PushButton6_Click"));
    QString chosen;
    guard.Run(100, [&] { chosen = selectFolder(); });
    if (guard.Test(102, [&] { return !chosen.isEmpty(); })) {
        guard.Run(104, [&] { settings.SetRemoteFolder(chosen); });
    } else {
        guard.Run(106, [&] { settings.SetRemoteFolder(QStringLiteral("/")); });
    }
}
