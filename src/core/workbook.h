#pragma once
// One workbook file (Office Open XML) that rows of text cells are appended to.
//
// - No file at the path: a new workbook (libxlsxwriter) with one sheet whose first row is
//   the header, then the rows.
// - A file: the rows go below the last used row of its current sheet (the one the
//   workbook opens on). Only that sheet's part is rewritten; every other part of the
//   package (other sheets, styles, shared strings, properties) is copied byte for byte,
//   still compressed (and inflated on the way only to count it against the bound below).
//   The new cells are inline strings with the default format.
//
// Either way the result is written to a temporary file beside the path, synced to the disk
// and renamed over it, so the workbook on disk is always whole: the old one or the new one. A path that is a
// link is written through it (the file it leads to is replaced, the link kept). A file that
// is not a workbook this class can read, that is read-only, or that is not a regular file
// (a named pipe, a device: refused without an open that could wait on it) is left as it is
// and the call fails.
//
// Everything read from the file is checked (sizes, XML depth, no document type
// declarations); nothing here throws.
//
// WriteTable makes a new workbook of typed cells (texts and numbers) with column widths and
// an optional centred row format, replacing whatever the path held, also through a
// temporary file and rename.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// A cell of a new table: a text, a number or nothing.
struct WorkbookCell {
    enum class Kind { Empty, Text, Number };
    Kind kind = Kind::Empty;
    QString text;
    double number = 0;

    static WorkbookCell Text(const QString& t) { return {Kind::Text, t, 0}; }
    static WorkbookCell Number(double n) { return {Kind::Number, QString(), n}; }
    bool operator==(const WorkbookCell& o) const { return kind == o.kind && text == o.text && number == o.number; }
};
using WorkbookRow = QVector<WorkbookCell>;

// How a new table is laid out on its one sheet.
struct WorkbookLayout {
    std::vector<double> columnWidths; // characters, from the first column on
    // The header row and every data row carry a format centred both ways as their row
    // format; the cells have no format of their own.
    bool centredRows = false;
};

class Workbook {
public:
    explicit Workbook(QString path);

    bool AppendRows(const QString& newSheet, const QStringList& header, const QList<QStringList>& rows);
    // A new workbook with the default sheet: the header texts in the first row, then one
    // row per entry of rows. Whatever the path held is replaced only once the new file is
    // whole.
    bool WriteTable(const WorkbookLayout& layout, const QStringList& header, const QList<WorkbookRow>& rows);
    // Why the last call failed.
    const QString& ErrorText() const { return error_; }

    // A text as a cell carries it: characters XML cannot hold become U+FFFD, and the text
    // is cut to a cell's 32767 characters.
    static QString CellText(const QString& text);
    // Removes from folder the temporary files that saves killed part-way left there (only
    // files of this class's own name pattern, never one a save under way still holds, in
    // this process or another); how many.
    static int RemoveLeftoverParts(const QString& folder);
    // "A1" style reference of a zero-based row and column.
    static QString CellReference(int row, int column);

    // Limits of what is read from an existing file. Parts that inflate past the first
    // (together: those read and those copied, each entry as often as the package lists it)
    // make the file one this class cannot read: it is never inflated whole.
    static constexpr qint64 kMaxInflatedBytes = 64 * 1024 * 1024;
    static constexpr int kMaxXmlDepth = 64;
    static constexpr int kMaxEntries = 10000;

private:
    bool WriteNew(const QString& target, const QString& sheet, const QStringList& header,
                  const QList<QStringList>& rows);
    // Rows appended to the package open at fd, written to target.
    bool AppendToExisting(int fd, const QString& target, const QList<QStringList>& rows);
    bool Fail(const QString& why);
    // Writes a file beside finalPath with write(target), then renames it over finalPath;
    // durable: the file and the rename are synced to the disk.
    template <class Write>
    bool ReplaceWith(const QString& finalPath, bool durable, Write write);
    bool WriteTableFile(const QString& target, const WorkbookLayout& layout, const QStringList& header,
                        const QList<WorkbookRow>& rows);

    QString path_;
    QString error_;
};
