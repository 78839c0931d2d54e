#pragma once
// How every registered page starts its runs: each action's button, the operations its devices
// run, the protocols under which the page queues it and the inputs it needs. The walks of
// every page's runs share it (an empty list for a page that queues nothing).

#include "core/pageid.h"
#include "device/deviceop.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QString>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace pagewalks {

// How one action of a page starts its run.
struct Action {
    const char* name;
    const char* button;         // object name of the push button that starts the run
    std::set<int> ops;          // the operations its devices run
    std::vector<int> protocols; // the protocols under which the page queues it
    // The inputs the action needs beyond the page's defaults (account, passwords).
    std::function<void(QWidget* page)> prepare;
    bool oneDevice = false;     // the action takes one device per run
};

inline void SetText(QWidget* page, const char* edit, const QString& text)
{
    QLineEdit* e = page->findChild<QLineEdit*>(QLatin1String(edit));
    QVERIFY2(e, edit);
    e->setText(text);
}

inline void Tick(QWidget* page, const char* box)
{
    QCheckBox* b = page->findChild<QCheckBox*>(QLatin1String(box));
    QVERIFY2(b, box);
    b->setChecked(true);
}

const std::vector<int> kBoth{0, 1};

// The address and gateway the network change sends (each suite's own loopback network).
struct NetworkChange {
    QString ip, gateway;
};
inline NetworkChange& NetworkTarget()
{
    static NetworkChange target;
    return target;
}

// The firmware pack the upgrade pages are given (written by the suite's start).
inline QString& PackPath()
{
    static QString path;
    return path;
}

// The walk: every page of the registry, by id; an empty list for a page that queues nothing.
inline const std::map<int, std::vector<Action>>& Walks()
{
    auto fillPack = [](QWidget* page) { SetText(page, "m_pEditFilePath", PackPath()); };
    static const std::map<int, std::vector<Action>> walks{
        {PageSearch,
         {{"query", "m_pBtnQuery", {OpOnvifRefresh}, kBoth, nullptr},
          {"modify", "m_pBtnModify", {OpModifyNetwork}, kBoth, nullptr}}},
        {PageUpgrade,
         {{"upgrade", "m_pBtnUpgrade", {OpUpgrade}, kBoth, fillPack},
          {"default parameters", "m_pBtnDefault", {OpRestoreDefaultParams}, kBoth, nullptr},
          {"query", "m_pBtnQuery", {OpMatchQuery}, kBoth, nullptr},
          {"match", "m_pBtnMatch", {OpMatchCheck}, kBoth,
           [](QWidget* page) { SetText(page, "m_pEditVersion", QStringLiteral("V1.0")); }}}},
        // The single-device session of the login page is no run.
        {PageLogin, {}},
        {PageDeviceInfo,
         {{"network", "m_pBtnModify", {OpModifyNetwork}, kBoth,
           [](QWidget* page) {
               SetText(page, "m_pEditStartIP", NetworkTarget().ip);
               SetText(page, "m_pEditMediaPort", QStringLiteral("9000"));
               SetText(page, "m_pEditGateway", NetworkTarget().gateway);
               SetText(page, "m_pEditNetmask", QStringLiteral("255.255.255.0"));
           }},
          {"identity", "m_pBtnSet", {OpSetDeviceParams}, kBoth,
           [](QWidget* page) {
               // The name alone of the identity rows (all are ticked at first).
               for (QCheckBox* box : page->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("^m_pCheck"))))
                   box->setChecked(false);
               Tick(page, "m_pCheckDeviceName");
               SetText(page, "m_pEditDeviceName", QStringLiteral("walk"));
           }},
          {"default parameters", "m_pBtnDefault", {OpRestoreDefaultParams}, kBoth, nullptr},
          {"PTZ default", "m_pBtnPTZDefault", {OpPtzDefault}, kBoth, nullptr},
          {"NTP", "m_pBtnEnableNTP", {OpEnableNtp}, kBoth,
           [](QWidget* page) {
               SetText(page, "m_pEditUser_2", QStringLiteral("admin"));
               SetText(page, "m_pEditPassword_2", QStringLiteral("Admin123"));
           }}}},
        {PageImportExport,
         {{"export", "m_pBtnExport", {OpExportConfig}, kBoth, nullptr, true},
          {"import", "m_pBtnImport", {OpImportConfig}, kBoth, nullptr}}},
        // A workbook of the listed devices: nothing is queued.
        {PageExportExcel, {}},
        // Its search sends no operation.
        {PageExtranetSearch, {}},
        {PageChangePassword,
         {{"change", "m_pBtnModify", {OpChangePassword}, kBoth,
           [](QWidget* page) {
               SetText(page, "m_pEditNewPWD", QStringLiteral("Fresh2024x"));
               SetText(page, "m_pEditConfirmPWD", QStringLiteral("Fresh2024x"));
           }}}},
        // Over HTTP a stream is set only after a query has read one: refused there.
        {PageStreamConfig,
         {{"query", "m_pBtnQuery", {OpStreamQuery}, kBoth, nullptr},
          {"set", "m_pBtnSet", {OpStreamSet}, {1}, nullptr},
          {"time", "m_pBtnSetTime", {OpSyncDateTime}, kBoth, nullptr}}},
        {PageOSDConfig,
         {{"query", "m_pBtnQuery", {OpOsdQuery}, kBoth, nullptr},
          {"set", "m_pBtnSet", {OpOsdSet}, kBoth,
           [](QWidget* page) { SetText(page, "m_pEditChnName", QStringLiteral("walk")); }}}},
        {PageRecoveryDevice,
         {{"reset", "m_pBtnRecover", {OpFactoryReset}, kBoth, nullptr},
          {"reboot", "m_pBtnReboot", {OpRecoveryReboot}, kBoth, nullptr}}},
        // Activation is the device HTTP interface's.
        {PageInitialDevice, {{"activate", "m_pBtnInitialized", {OpInitialize}, {0}, nullptr}}},
        {PageRebootDevice, {{"reboot", "m_pBtnReboot", {OpReboot}, kBoth, nullptr}}},
        {PageChangeDevice,
         {{"name and type", "m_pBtnChange", {OpCustomFactorySet}, {0},
           [](QWidget* page) {
               Tick(page, "m_pCheckDeviceName");
               SetText(page, "m_pEditDeviceName", QStringLiteral("walk"));
           }}}},
        {PageDeveloper,
         {{"query", "m_pBtnQuery", {OpDeveloperModeQuery}, kBoth, nullptr},
          {"set", "m_pBtnSet", {OpDeveloperModeSet}, kBoth, nullptr}}},
        // The push chain runs under protocol 0; activated devices start with the upgrade,
        // the others with their activation.
        {PageAutoUpgrade,
         {{"upgrade", "m_pBtnUpgrade", {OpAutoUpgrade, OpActivateBeforeUpgrade}, {0}, fillPack}}},
    };
    return walks;
}

} // namespace pagewalks
