#pragma once

#include <QByteArray>

// What differs per operating system about the TLS sessions of the FTP session.
namespace platform {

// The certificate (DER) the server presented on a TLS connection that Windows' own TLS
// (Schannel) holds; `context` is that connection's security context (a CtxtHandle*, as libcurl
// hands it out). Empty where there is no such context, or it tells no certificate.
QByteArray SchannelServerCertificate(void* context);

}  // namespace platform
