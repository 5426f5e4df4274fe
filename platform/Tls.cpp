/*
 * Reads the server certificate out of a Windows Schannel security context; on other systems the
 * result is always empty.
 */
#include "platform/Tls.h"

#ifdef Q_OS_WIN
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
// windows.h first, then security.h: the others build on their types.
#include <windows.h>

#include <security.h>

#include <schannel.h>
#include <wincrypt.h>
#endif

namespace platform {

QByteArray SchannelServerCertificate([[maybe_unused]] void* context) {
#ifdef Q_OS_WIN
    if (context == nullptr)
        return QByteArray();
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesW(static_cast<PCtxtHandle>(context), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &certificate) != SEC_E_OK ||
        certificate == nullptr) {
        return QByteArray();
    }
    // The DER bytes are copied into the array before the context returned by the query is freed,
    // so the result outlives it.
    const QByteArray der(reinterpret_cast<const char*>(certificate->pbCertEncoded),
                         static_cast<qsizetype>(certificate->cbCertEncoded));
    CertFreeCertificateContext(certificate);
    return der;
#else
    return QByteArray();
#endif
}

}  // namespace platform
