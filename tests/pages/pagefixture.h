#pragma once
// What the page suites share: devices with a search record, the messages a page shows
// (answered in place of a person) and the rows of a page's table.

#include "device/deviceinfo.h"
#include "pages/batchpage.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "widgets/basedialog.h"
#include "widgets/zqmessagebox.h"

#include <QLabel>
#include <QList>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

namespace pagefixture {

// Fills a device's search record with an address, ports and a name.
inline void SetRecord(DeviceInfo* d, const QString& ip, int webPort = 80, int mediaPort = 9000,
                      const QString& name = QString())
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    CopyLatin1(ip, r.ip, sizeof r.ip);
    CopyLatin1(name, r.devName, sizeof r.devName);
    r.webPort = webPort;
    r.mediaPort = mediaPort;
    r.channelNum = 1;
    std::memcpy(&d->searchInfo, &r, sizeof r);
}

// Devices owned by the test; they outlive the page that is built after them.
struct Devices {
    std::vector<std::unique_ptr<DeviceInfo>> owned;
    QList<DeviceInfo*> list;
    DeviceInfo* Add(const QString& ip, int webPort = 80, const QString& name = QString())
    {
        owned.push_back(std::make_unique<DeviceInfo>());
        DeviceInfo* d = owned.back().get();
        SetRecord(d, ip, webPort, 9000, name);
        list.append(d);
        return d;
    }
};

// Records every message box and answers it with OK.
struct Messages {
    struct Shown {
        QString text;
        QString title;
    };
    QList<Shown> shown;
    Messages()
    {
        BaseDialog::SetHook([this](BaseDialog& dialog) {
            auto* box = qobject_cast<ZQMessageBox*>(dialog.Content());
            shown.append({box ? box->TextLabel()->text() : QString(), dialog.Title()});
            return 0;
        });
    }
    ~Messages() { BaseDialog::SetHook({}); }
    QStringList Texts() const
    {
        QStringList out;
        for (const Shown& s : shown)
            out << s.text;
        return out;
    }
};

// The proxy row of a device in a page's table, or -1.
inline int ProxyRow(const BatchPage& page, const DeviceInfo* d)
{
    TableViewSortProxy* proxy = page.Proxy();
    for (int row = 0; row < proxy->rowCount(); ++row)
        if (page.Model()->GetDevice(proxy->index(row, 0)) == d)
            return row;
    return -1;
}

// Checks devices as a click on their boxes does.
inline void Check(const BatchPage& page, const QList<DeviceInfo*>& devices)
{
    for (DeviceInfo* d : devices) {
        const int row = ProxyRow(page, d);
        if (row >= 0)
            page.Model()->SetCheckState(page.Proxy()->index(row, 0), Qt::Checked);
    }
    page.Model()->UpdateHeadCheckState();
}

// The text of a device's row in a column.
inline QString Cell(const BatchPage& page, const DeviceInfo* d, int column)
{
    const int row = ProxyRow(page, d);
    return row < 0 ? QString() : page.Proxy()->index(row, column).data().toString();
}

} // namespace pagefixture
