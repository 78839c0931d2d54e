#pragma once
// What a device answered when it turned a step of a firmware upgrade over its HTTP interface
// down (the key material, the upgrade token, the upload): read for what it said, so that the
// upgrade's row and its record name that refusal, in the program's words where it has some
// for it and in the device's own otherwise. Only a whole answer says anything: a transfer that
// broke or timed out refuses nothing, and stays a failed upload.

#include <QByteArray>
#include <QString>

// The step of an upgrade over HTTP an answer belongs to.
enum class UpgradeStep { Keys, Token, Upload };

struct UpgradeRefusal {
    enum class Kind {
        None,    // nothing the device named: no whole answer, or one that refuses nothing by
                 // name (a 3xx or 5xx status, a body without a "result")
        Pack,    // the device said the pack does not fit it: its model, its size, its header,
                 // its body (a result that names the pack; a 400 to the upload, whose request
                 // is the pack alone)
        Refused, // the device refused the step for another reason it gave: a "result" other
                 // than "success", or a whole answer of a 4xx status (401, 403, 413, ...)
        NoToken, // it answered the token request with success, but without a token
    };
    Kind kind = Kind::None;
    int status = 0; // the answer's HTTP status (0: none came whole)
    QString result; // its "result", as BoundedResult keeps it; empty: none

    // The device's own words: its result and, for an answer of another status than 200, the
    // status ("HTTP 413: file_too_large", "HTTP 403", "secondary_authentication_failed").
    QString Words() const;
};

// The most characters of a device's "result" that are kept.
constexpr int kMaxRefusalResultChars = 64;
// A device's "result" as a row and a record may show it: printable ASCII ("?" for anything
// else), at most kMaxRefusalResultChars characters ("..." after a longer one's first).
QString BoundedResult(const QString& result);
// The "result" of a reply body that is a JSON object, bounded; empty for any other body.
QString ReplyResult(const QByteArray& body);

// What a whole answer of `status` whose "result" is `result` refuses, as the answer to
// `step`. For an answer of status 200 ask only where the step did not go on: a "success"
// refuses nothing but to the token request (its token missing), and an answer without a
// result refuses nothing.
UpgradeRefusal RefusalOf(UpgradeStep step, int status, const QString& result);

// The upgrade code (QUpgradeEvent, 1001 and 1024) a refusal reads as: UpgradePackRefused for
// what the device refused (its row and record name the refusal: UpgradeRefusalTextId, Words),
// UpgradeTokenMissing for a token request answered without a token, UpgradeFailed for none.
int UpgradeRefusalCode(const UpgradeRefusal& refusal);

// The language text that says what the device refused where the program has one (a refused
// proof of the password: "Authentication failed"; HTTP 401: "Authentication required");
// -1 where none fits, and the device's own words are shown.
int UpgradeRefusalTextId(const UpgradeRefusal& refusal);
