#pragma once
// Reading the independently written brand fixtures of tests/data.

#include "core/shelltables.h"
#include "testenv.h"

#include <QList>
#include <QMap>
#include <QStringList>

namespace fixture {

// "0,15,58-67" -> {0, 15, 58, ..., 67}; "*" -> empty (the fallback row).
inline QList<int> Ids(const QString& list)
{
    QList<int> ids;
    if (list == QLatin1String("*"))
        return ids;
    for (const QString& part : list.split(',')) {
        const QStringList range = part.split('-');
        for (int id = range[0].toInt(); id <= range.value(1, range[0]).toInt(); ++id)
            ids << id;
    }
    return ids;
}

// Rows of a tab-separated fixture, comments and empty lines left out.
inline QList<QStringList> Rows(const QString& file)
{
    QList<QStringList> rows;
    for (const QByteArray& line : testenv::ReadFile(testenv::TestDataDir() + "/" + file).split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        rows << QString::fromUtf8(line).split('\t');
    }
    return rows;
}

// The row whose company list (column 0) holds the company, else the "*" row.
inline QStringList RowFor(const QList<QStringList>& rows, int company)
{
    QStringList fallback;
    for (const QStringList& row : rows) {
        if (row[0] == QLatin1String("*"))
            fallback = row;
        else if (Ids(row[0]).contains(company))
            return row;
    }
    return fallback;
}

inline const QStringList& ButtonNames()
{
    // In page id order (core/pageid.h), the hover button last.
    static const QStringList names{"Search",        "Upgrade",        "Config",         "DeviceInfo",   "ImportExport",
                                   "ExportExcel",   "ExtranetSearch", "ChangePassword", "StreamConfig", "OSDConfig",
                                   "RecoveryDevice", "InitialDevice", "RebootDevice",   "ChangeDevice", "DeveloperPage",
                                   "AutoUpgrade",    "Hover"};
    return names;
}

inline MainPage ButtonNamed(const QString& name)
{
    const int i = ButtonNames().indexOf(name);
    Q_ASSERT(i >= 0);
    return MainPage(i);
}

inline QList<MainPage> Buttons(const QString& list)
{
    QList<MainPage> buttons;
    if (list == QLatin1String("-"))
        return buttons;
    for (const QString& name : list.split(','))
        buttons << ButtonNamed(name);
    return buttons;
}

} // namespace fixture
