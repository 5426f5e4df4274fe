#include "remotepicker/SelectFTPFolder.h"

#include "remotepicker/Form2.h"
#include "shell/ConnectionSettings.h"
#include "shell/ErrorReport.h"

QString SelectFTPFolder(Desktop& desktop, const ConnectionSettings& settings,
                        const FtpSessionFactory& sessions,
                        const std::function<void(Form2&)>& whileOpen) {
    Form2 form(desktop, settings, sessions);
    if (whileOpen) {
        QObject::connect(
            &form, &Form2::Opened, &form, [&form, &whileOpen] { whileOpen(form); },
            Qt::QueuedConnection);
    }
    form.exec();
    return PickerState().result;
}

void PushButton6_Click(Desktop& desktop, ConnectionSettings& settings,
                       const std::function<QString()>& selectFolder) {
    StepGuard guard(desktop, QStringLiteral("in Velmora11/7/2013.Form1.PushButton6_Click "));
    QString chosen;
    guard.Run(100, [&] { chosen = selectFolder(); });
    if (guard.Test(102, [&] { return !chosen.isEmpty(); })) {
        guard.Run(104, [&] { settings.SetRemoteFolder(chosen); });
    } else {
        guard.Run(106, [&] { settings.SetRemoteFolder(QStringLiteral("/")); });
    }
}
