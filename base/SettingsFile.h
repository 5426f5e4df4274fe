#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <optional>

// The text of the settings file, read and written here rather than by QSettings. The file is INI
// as QSettings writes it, so that files of earlier versions read as they did: sections in
// brackets, keys with "%XX" escapes, values with C escapes and quotes, UTF-8, and "@@" before a
// text that begins with "@". QSettings also turns values of the form "@Variant(...)" into Qt
// objects; a settings file holding a crafted one made the program run out of memory or overflow
// its stack at start. Here every value is only ever a text.
namespace settingsfile {

// The texts of the keys of `section`. A key given twice keeps its last text. A key whose value is
// not a text (see TextOfStored) is left out, as if absent.
QMap<QString, QString> ReadSection(QByteArrayView file, const QString& section);

// The file with `key` of `section` holding `text`, every other byte kept as it was: the value of
// the line the key is read from is replaced; a key not yet there gets a line of its own after the
// section's last line (the section comes anew at the end of a file without one). Nothing when no
// such file would read `text` for the key with every other key of the section unchanged.
std::optional<QByteArray> WithText(QByteArrayView file, const QString& section, const QString& key,
                                   const QString& text);

// The text a stored value stands for: "@@…" is "@…", "@String(…)" and "@ByteArray(…)" are their
// contents, any other value is itself. Nothing for the forms that stand for other kinds of values
// ("@Variant(…)", "@DateTime(…)", "@Invalid()", "@Rect(…)", "@Size(…)", "@Point(…)").
std::optional<QString> TextOfStored(const QString& stored);

}  // namespace settingsfile
