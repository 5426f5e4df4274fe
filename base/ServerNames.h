#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Names as the server's bytes and as text. Names are UTF-8, but a server may keep names in
// another encoding (Latin-1 "M\xE4rz"): each byte that is not part of valid UTF-8 becomes the
// lone surrogate U+DC00 + byte (U+DC80 to U+DCFF) in the text, and that byte again on its way back,
// so that such a folder can be opened and such a file fetched by its exact name. The text shows
// the byte as an unknown character. UTF-8 text never holds a lone surrogate, so a name that is
// valid UTF-8 reads as it always did.
QString ServerNameText(QByteArrayView bytes);
QByteArray ServerNameBytes(QStringView text);

// The text with each escaped byte as the Latin-1 character of that byte ("M\xE4rz" as "März"):
// the local name of a file or folder a server named outside UTF-8, in the encoding such servers
// use most, as a name the local disk takes like any other.
QString WithEscapedBytesAsLatin1(QString text);
