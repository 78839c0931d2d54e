#pragma once
// One workbook file (Office Open XML) that rows of text cells are appended to.
//
// - No file at the path: a new workbook (libxlsxwriter) with one sheet whose first row is
//   the header, then the rows.
// - A file: the rows go below the last used row of its current sheet (the one the
//   workbook opens on). Only that sheet's part is rewritten; every other part of the
//   package (other sheets, styles, shared strings, properties) is copied byte for byte,
//   still compressed. The new cells are inline strings with the default format.
//
// Either way the result is written to a temporary file beside the path and renamed over
// it, so the workbook on disk is always whole: the old one or the new one. A file that is
// not a workbook this class can read is left as it is and the call fails.
//
// Everything read from the file is checked (sizes, XML depth, no document type
// declarations); nothing here throws.

#include <QList>
#include <QString>
#include <QStringList>

class Workbook {
public:
    explicit Workbook(QString path);

    bool AppendRows(const QString& newSheet, const QStringList& header, const QList<QStringList>& rows);
    // Why the last call failed.
    const QString& ErrorText() const { return error_; }

    // A text as a cell carries it: characters XML cannot hold become U+FFFD, and the text
    // is cut to a cell's 32767 characters.
    static QString CellText(const QString& text);
    // "A1" style reference of a zero-based row and column.
    static QString CellReference(int row, int column);

    // Limits of what is read from an existing file.
    static constexpr qint64 kMaxXmlPartBytes = 256 * 1024 * 1024;
    static constexpr int kMaxXmlDepth = 64;
    static constexpr int kMaxEntries = 10000;

private:
    bool WriteNew(const QString& target, const QString& sheet, const QStringList& header,
                  const QList<QStringList>& rows);
    bool AppendToExisting(const QString& target, const QList<QStringList>& rows);
    bool Fail(const QString& why);

    QString path_;
    QString error_;
};
