#pragma once

#include <QString>
#include <QStringView>

// Whether a file name matches a wildcard pattern the way the Windows file system matches them:
// case-insensitive, "*" any run of characters, "?" exactly one character, and a pattern ending
// in ".*" also matches the name without that ending, so "*.*" matches every name, with or
// without a dot. Used for local folder listings and for remote ones alike.
bool FileNameMatches(QStringView pattern, QStringView name);
// The same for a name made of ASCII characters only, as most names in a folder listing are:
// it is matched without first being made into a QString.
bool FileNameMatches(QStringView pattern, QLatin1String name);
