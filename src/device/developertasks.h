#pragma once
// The developer switches of a device: the query's request and the reading of its reply.

#include <QByteArray>
#include <QString>

// The body of "/API/Maintenance/DeveloperMode/Get": {"version":"1.0"}, with "data" "" once
// an earlier query found telnet on.
QByteArray BuildDeveloperQueryBody(const QString& telnetSwitchText);

// Reads the query's reply: SwitchQuerySucceeded with both switches as texts ("true",
// "false", a text, or empty when missing); SwitchQueryBadReply when the reply is not JSON;
// SwitchQueryFailed when it is not a success or a switch is of no readable kind. The
// switches change only on success.
int ReadDeveloperSwitches(const QByteArray& replyText, QString* telnet, QString* exportDisk);
